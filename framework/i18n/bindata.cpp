#include "framework/i18n/bindata.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>

#include "framework/common/text/text.h"
#include "framework/i18n/embedded_assets.h"

namespace i18n {
namespace {

// The reader's failure in the words of a gzip reader: what went wrong with the stream.
std::string gzipError(const z_stream& zs, int rc, std::size_t input_size) {
  std::string_view msg = zs.msg != nullptr ? zs.msg : "";
  if (rc == Z_DATA_ERROR) {
    if (msg == "incorrect header check" || msg == "unknown compression method" ||
        msg == "unknown header flags set" || msg == "header crc mismatch") {
      return "gzip: invalid header";
    }
    if (msg == "incorrect data check" || msg == "incorrect length check") {
      return "gzip: invalid checksum";
    }
    return fmt::format("flate: corrupt input before offset {}", zs.total_in);
  }
  if (rc == Z_MEM_ERROR) return "gzip: out of memory";
  // The stream ended early: nothing at all, or a cut-off header or body.
  return input_size == 0 ? "EOF" : "unexpected EOF";
}

}  // namespace

veyra::Result<std::string> bindataRead(std::span<const unsigned char> data, std::string_view name) {
  auto fail = [&](const std::string& cause) {
    return veyra::Fail(fmt::format("Read {}: {}", text::Quote(name), cause));
  };
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return fail("gzip: out of memory");
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());

  std::string out;
  unsigned char chunk[4096];
  int rc = Z_OK;
  for (;;) {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      // Bytes after a member start another member, as in a concatenated gzip file.
      if (inflateReset(&zs) != Z_OK) break;
      continue;
    }
    if (rc != Z_OK) break;  // Z_BUF_ERROR here means the input ran out mid-stream
  }
  std::string error = rc == Z_STREAM_END ? "" : gzipError(zs, rc, data.size());
  inflateEnd(&zs);
  if (!error.empty()) return fail(error);
  return out;
}

veyra::Result<std::string> Asset(std::string_view name) {
  std::string canonical(name);
  std::replace(canonical.begin(), canonical.end(), '\\', '/');
  for (const auto& asset : detail::EmbeddedAssets()) {
    if (canonical != asset.name) continue;
    auto bytes = bindataRead({asset.data, asset.size}, asset.name);
    if (!bytes) {
      return veyra::Fail(fmt::format("Asset {} can't read by error: {}", name, bytes.error().message));
    }
    return bytes;
  }
  return veyra::Fail(fmt::format("Asset {} not found", name));
}

std::vector<std::string> AssetNames() {
  std::vector<std::string> names;
  for (const auto& asset : detail::EmbeddedAssets()) names.emplace_back(asset.name);
  return names;
}

}  // namespace i18n
