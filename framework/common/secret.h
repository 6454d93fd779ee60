// Wiping secrets from memory: buffers that held tokens, API keys, key material or plaintexts
// are overwritten when they are done with, so that a later memory dump or a reused allocation
// does not show them. The overwrite goes through OpenSSL's cleanse, which the compiler cannot
// drop as a dead store.
#pragma once

#include <span>
#include <string>

namespace secret {

/// Overwrites `text` with zeros, including the spare room of its buffer, and empties it.
void Wipe(std::string& text);
/// Overwrites `bytes` with zeros (a fixed buffer that held a secret).
void Wipe(std::span<char> bytes);

/// Wipes the string it watches when the scope ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(&text) {}
  ~WipeOnExit() { Wipe(*text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string* text_;
};

}  // namespace secret
