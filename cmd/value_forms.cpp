#include "cmd/value_forms.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <istream>
#include <string_view>

#include "framework/common/base64.h"
#include "framework/common/secret.h"
#include "framework/common/system/files.h"
#include "framework/common/system/seams.h"

namespace cmd {

namespace {

constexpr std::string_view kTextFilePrefix = "file://";
constexpr std::string_view kBytesFilePrefix = "fileb://";
constexpr std::string_view kStandardInput = "-";

// Keys, nonces, public keys and ciphertexts are a few kilobytes at most; the bound keeps a
// mistaken path such as /dev/zero from reading forever.
constexpr std::size_t kMaxValueBytes = 1 << 20;

// Appends `more` to `to`; when the buffer must grow, the old one is wiped before it is freed,
// so no stray copy of the secret stays behind in freed memory.
void AppendKeepingNoCopy(std::string& to, std::string_view more) {
  if (to.size() + more.size() > to.capacity()) {
    std::string bigger;
    bigger.reserve(std::max(to.capacity() * 2, to.size() + more.size()));
    bigger.append(to);
    secret::Wipe(to);
    to.swap(bigger);
  }
  to.append(more);
}

std::string ReasonOf(int err) {
  std::string reason = sys::ErrorText(err);
  if (!reason.empty()) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

// The whole file at `path`. Errors name the path, never what was read.
veyra::Result<> ReadValueFile(const std::string& path, std::string& data) {
  auto failed = [&path](int err) {
    return veyra::Fail(fmt::format("Cannot read the file '{}': {}.", path, ReasonOf(err)));
  };
  auto file = sys::ReadableFile::Open(path);
  if (!file) return failed(file.error());
  if (auto size = file->RegularSize()) {
    data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*size, kMaxValueBytes)) + 1);
  }
  std::array<char, 4096> chunk{};
  veyra::Result<> result;
  for (;;) {
    const auto got = file->Read(chunk.data(), chunk.size());
    if (!got) {
      result = failed(got.error());
      break;
    }
    if (*got == 0) break;
    if (data.size() + *got > kMaxValueBytes) {
      result = veyra::Fail(fmt::format("The file '{}' is larger than 1 MiB.", path));
      break;
    }
    AppendKeepingNoCopy(data, std::string_view(chunk.data(), *got));
  }
  secret::Wipe(chunk);
  return result;
}

veyra::Result<> ReadStandardInput(std::string& data) {
  std::istream& in = sys::In();
  std::array<char, 4096> chunk{};
  veyra::Result<> result;
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    if (data.size() + got > kMaxValueBytes) {
      result = veyra::Fail("Standard input is larger than 1 MiB.");
      break;
    }
    AppendKeepingNoCopy(data, std::string_view(chunk.data(), got));
  }
  if (result && in.bad()) result = veyra::Fail("Cannot read standard input.");
  secret::Wipe(chunk);
  return result;
}

// A text value ends at its last line feed, as a file written by an editor or echo does.
void DropTrailingLineFeed(std::string& text) {
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  } else if (text.ends_with('\n')) {
    text.pop_back();
  }
}

// The text that `value` names; nothing when it names no file and is not "-".
veyra::Result<bool> ReadOneValue(std::string& value) {
  std::string text;
  std::string origin;
  bool bytes = false;
  veyra::Result<> done;
  if (value == kStandardInput) {
    origin = "Standard input";
    done = ReadStandardInput(text);
  } else if (value.starts_with(kBytesFilePrefix)) {
    const std::string path = value.substr(kBytesFilePrefix.size());
    origin = fmt::format("The file '{}'", path);
    bytes = true;
    done = ReadValueFile(path, text);
  } else if (value.starts_with(kTextFilePrefix)) {
    const std::string path = value.substr(kTextFilePrefix.size());
    origin = fmt::format("The file '{}'", path);
    done = ReadValueFile(path, text);
  } else {
    return false;
  }
  if (!done) {
    secret::Wipe(text);
    return std::unexpected(done.error());
  }
  if (!bytes) DropTrailingLineFeed(text);
  // An empty value means "none given" to every command (create would make a new key instead
  // of importing one), so an empty source is refused rather than taken as that.
  if (text.empty()) return veyra::Fail(origin + " holds no value.");
  if (bytes) {
    value = b64::EncodeStd(text);
    secret::Wipe(text);
  } else {
    value.swap(text);
  }
  return true;
}

}  // namespace

ReadValues::~ReadValues() {
  for (std::string* value : filled_) secret::Wipe(*value);
}

veyra::Result<ReadValues> ReadValueForms(std::initializer_list<std::string*> values) {
  const auto fromInput = std::count_if(values.begin(), values.end(), [](const std::string* v) {
    return v != nullptr && *v == kStandardInput;
  });
  if (fromInput > 1) {
    return veyra::Fail("Only one value can be read from standard input ('-').");
  }
  ReadValues filled;
  for (std::string* value : values) {
    if (value == nullptr) continue;
    auto replaced = ReadOneValue(*value);
    if (!replaced) return std::unexpected(replaced.error());
    if (*replaced) filled.Add(value);
  }
  return filled;
}

}  // namespace cmd
