#include "framework/common/secret.h"

#include <openssl/crypto.h>

namespace secret {

void Wipe(std::string& text) {
  // The whole capacity: text that was longer before may still sit past the current size.
  if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
  text.clear();
}

}  // namespace secret
