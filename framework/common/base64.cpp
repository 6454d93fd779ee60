/*
 * Converts between bytes and base64 text for two alphabets, each with or without padding. The
 * public functions only choose an alphabet and a pad character; Encode and Decode do the work,
 * with kNoPad standing for no padding. Decode gathers four characters into 24 bits, writes up to
 * three bytes, and returns either the whole result or an error built by Corrupt, never partial
 * output.
 */
#include "framework/common/base64.h"

#include <array>
#include <cstdint>

namespace b64 {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kNoPad = 0;

std::string Encode(std::string_view data, const char* alphabet, char pad) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into the
  // other bits of the group.
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[k])); };
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out.push_back(alphabet[v >> 18 & 0x3F]);
    out.push_back(alphabet[v >> 12 & 0x3F]);
    out.push_back(alphabet[v >> 6 & 0x3F]);
    out.push_back(alphabet[v & 0x3F]);
  }
  std::size_t rest = data.size() - i;
  if (rest == 0) return out;
  // One leftover byte gives two characters and two leftover bytes give three, with the missing low
  // bits zero: "M" becomes "TQ==" and "Ma" becomes "TWE=", or "TQ" and "TWE" without padding.
  std::uint32_t v = byte(i) << 16;
  if (rest == 2) v |= byte(i + 1) << 8;
  out.push_back(alphabet[v >> 18 & 0x3F]);
  out.push_back(alphabet[v >> 12 & 0x3F]);
  if (rest == 2) {
    out.push_back(alphabet[v >> 6 & 0x3F]);
    if (pad) out.push_back(pad);
  } else if (pad) {
    out.push_back(pad);
    out.push_back(pad);
  }
  return out;
}

std::array<std::uint8_t, 256> DecodeMap(const char* alphabet) {
  std::array<std::uint8_t, 256> map{};
  // 0xFF marks characters outside the alphabet; it cannot clash with a real value, as those end at
  // 63.
  map.fill(0xFF);
  for (int k = 0; k < 64; ++k) map[static_cast<unsigned char>(alphabet[k])] = static_cast<std::uint8_t>(k);
  return map;
}

// `offset` counts from 0 in the source text, skipped newlines included.
veyra::Error Corrupt(std::size_t offset) {
  return veyra::Error{"illegal base64 data at input byte " + std::to_string(offset),
                      veyra::ErrorKind::Base64};
}

bool IsNewline(char c) { return c == '\n' || c == '\r'; }

// Decodes the way Go's encoding/base64 does, quantum by quantum, so that error offsets match.
veyra::Result<std::string> Decode(std::string_view src, const char* alphabet, char pad) {
  static const auto std_map = DecodeMap(kStd);
  static const auto url_map = DecodeMap(kURL);
  // Compares the pointers, not the characters, so callers must pass kStd itself to get the
  // standard map.
  const auto& map = alphabet == kStd ? std_map : url_map;
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  std::size_t si = 0;
  while (si < src.size()) {
    std::uint8_t dbuf[4] = {0, 0, 0, 0};
    int dlen = 4;
    bool trailing_garbage = false;
    std::size_t garbage_at = 0;
    for (int j = 0; j < 4; ++j) {
      if (si == src.size()) {
        // Reached when only newlines followed the last full group, which is a clean end.
        if (j == 0) return out;
        // A single character carries just 6 bits, too few for a byte, and padded text may not stop
        // inside a group. Padded decoding of "TWE" reports offset 0.
        if (j == 1 || pad != kNoPad) return std::unexpected(Corrupt(si - static_cast<std::size_t>(j)));
        dlen = j;
        break;
      }
      char in = src[si++];
      std::uint8_t v = map[static_cast<unsigned char>(in)];
      if (v != 0xFF) {
        dbuf[j] = v;
        continue;
      }
      if (IsNewline(in)) {
        // Cancels the loop's increment, so the next character fills the same slot.
        --j;
        continue;
      }
      // The kNoPad test is needed because a NUL in the input would otherwise equal the pad value
      // 0. `si` has already moved on, hence the minus 1.
      if (pad == kNoPad || in != pad) return std::unexpected(Corrupt(si - 1));
      // Padding: only valid as the last one or two characters of a quantum.
      if (j == 0 || j == 1) return std::unexpected(Corrupt(si - 1));
      // After two characters a second pad must follow: "TQ=" fails at 3, the end of the text, and
      // "TQ=A" at 2.
      if (j == 2) {
        while (si < src.size() && IsNewline(src[si])) ++si;
        if (si == src.size()) return std::unexpected(Corrupt(src.size()));
        if (src[si] != pad) return std::unexpected(Corrupt(si - 1));
        ++si;
      }
      while (si < src.size() && IsNewline(src[si])) ++si;
      // Padding ends the text, so anything but newlines after it is an error: "TQ==TQ==" fails at
      // 4.
      if (si < src.size()) {
        trailing_garbage = true;
        garbage_at = si;
      }
      dlen = j;
      break;
    }
    // Unfilled slots are still zero. Spare low bits are dropped without a check, so "TR==" decodes
    // to "M" just as "TQ==" does.
    std::uint32_t val = std::uint32_t(dbuf[0]) << 18 | std::uint32_t(dbuf[1]) << 12 |
                        std::uint32_t(dbuf[2]) << 6 | std::uint32_t(dbuf[3]);
    char bytes[3] = {static_cast<char>(val >> 16), static_cast<char>(val >> 8), static_cast<char>(val)};
    // `dlen` is 2 to 4 here, giving one to three bytes.
    out.append(bytes, static_cast<std::size_t>(dlen - 1));
    if (trailing_garbage) return std::unexpected(Corrupt(garbage_at));
  }
  return out;
}

}  // namespace

std::string EncodeStd(std::string_view data) { return Encode(data, kStd, '='); }
std::string EncodeURL(std::string_view data) { return Encode(data, kURL, '='); }
std::string EncodeRawURL(std::string_view data) { return Encode(data, kURL, kNoPad); }
std::string EncodeRawStd(std::string_view data) { return Encode(data, kStd, kNoPad); }

// The padded and unpadded decoders do not accept each other's short groups: DecodeStd refuses "TQ"
// at 0, and DecodeRawStd refuses "TQ==" at 2.
veyra::Result<std::string> DecodeStd(std::string_view text) { return Decode(text, kStd, '='); }
veyra::Result<std::string> DecodeURL(std::string_view text) { return Decode(text, kURL, '='); }
veyra::Result<std::string> DecodeRawURL(std::string_view text) { return Decode(text, kURL, kNoPad); }
veyra::Result<std::string> DecodeRawStd(std::string_view text) { return Decode(text, kStd, kNoPad); }

}  // namespace b64
