// Writes a new 2048-bit RSA private key (PEM) to the file named by its argument, readable by the
// owner only: the key the tests' emulators give every import token.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "emulator/crypto.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  auto pair = emulator::GenerateRsaKeyPair();
  if (!pair) {
    std::fprintf(stderr, "%s\n", pair.error().message.c_str());
    return 1;
  }
  const std::string tmp = std::string(argv[1]) + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string& pem = pair->private_pem;
  bool written = fd >= 0 && ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
  if (fd >= 0) written = ::close(fd) == 0 && written;
  if (!written || ::rename(tmp.c_str(), argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
