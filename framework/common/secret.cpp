#include "framework/common/secret.h"

#include <openssl/crypto.h>

namespace secret {

void Wipe(std::string& text) {
  // The whole capacity: text that was longer before may still sit past the current size.
  text.resize(text.capacity());
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

void Wipe(std::span<char> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace secret
