// Base64 with the exact behaviour of Go's encoding/base64, which the host and the service use:
// standard decoding ignores "\r" and "\n", accepts non-zero trailing bits, and reports
// "illegal base64 data at input byte N" for anything else that is not valid.
#pragma once

#include <string>
#include <string_view>

#include "framework/common/error.h"

namespace b64 {

/// Standard alphabet with "=" padding.
std::string EncodeStd(std::string_view data);
/// URL-safe alphabet with "=" padding.
std::string EncodeURL(std::string_view data);
/// URL-safe alphabet without padding (as in JWT segments).
std::string EncodeRawURL(std::string_view data);
/// Standard alphabet without padding.
std::string EncodeRawStd(std::string_view data);

/// Strict decoding of the padded standard alphabet.
veyra::Result<std::string> DecodeStd(std::string_view text);
/// Strict decoding of the padded URL-safe alphabet.
veyra::Result<std::string> DecodeURL(std::string_view text);
/// Decoding of the unpadded URL-safe alphabet (a "=" is an error).
veyra::Result<std::string> DecodeRawURL(std::string_view text);
/// Decoding of the unpadded standard alphabet (a "=" is an error).
veyra::Result<std::string> DecodeRawStd(std::string_view text);

}  // namespace b64
