// Writes a new 2048-bit RSA private key (PEM) to the file named by its argument, readable by the
// owner only: the key the tests' emulators give every import token.
#include <cstdio>

#include "emulator/crypto.h"
#include "framework/common/file_helpers/file_helpers.h"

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
  if (auto written = file_helpers::WriteFileAtomic(argv[1], pair->private_pem, 0600); !written) {
    std::fprintf(stderr, "%s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
