// The hello of make bench with OpenSSL's TLS library linked in and never called: what carrying
// OpenSSL's tables costs a static-pie program at every start (their addresses are fixed for the
// random load address before main), the floor under every command of the plugin.
#include <openssl/ssl.h>

#include <cstdio>

// The library stays in the program: main reads this pointer, which the compiler cannot know.
SSL_CTX* (*volatile keep_tls)(const SSL_METHOD*) = &SSL_CTX_new;

int main() {
  if (keep_tls == nullptr) return 1;
  std::puts("hello");
}
