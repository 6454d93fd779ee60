// The built-in files, gzip-compressed at build time by tools/embed_assets.
#pragma once

#include <cstddef>
#include <span>

namespace i18n::detail {

/// One built-in file: its name and its gzip-compressed bytes.
struct EmbeddedAsset {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

/// All built-in files, in the order the build listed them.
std::span<const EmbeddedAsset> EmbeddedAssets();

}  // namespace i18n::detail
