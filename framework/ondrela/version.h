// The version of the plugin framework this plugin is built on; the host compares it with its own.
#pragma once

namespace ondrela {

/// Framework version 0.3.0, as parts and as text.
inline constexpr int kVersionMajor = 0, kVersionMinor = 3, kVersionBuild = 0;
inline constexpr const char* kVersion = "0.3.0";

}  // namespace ondrela
