// The built-in files (the message catalogues), kept gzip-compressed in the program and
// decompressed on request.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"

namespace i18n {

/// The decompressed bytes of the built-in file `name` ("\" separators are accepted as "/").
veyra::Result<std::string> Asset(std::string_view name);

/// The names of all built-in files.
std::vector<std::string> AssetNames();

/// Decompresses the gzip stream `data` of the file `name`.
veyra::Result<std::string> bindataRead(std::span<const unsigned char> data, std::string_view name);

}  // namespace i18n
