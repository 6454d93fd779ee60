// The operating system's side of the seam, the same on every system it is built for (this suite
// runs on Linux and, built for Windows, under wine): files pass bytes unchanged, the replace
// leaves nothing half-written or aside, errors carry the same errno values, the lock excludes a
// second holder, and the process environment holds UTF-8 (HTTP dates: system_rules_test.cpp).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "framework/common/file_helpers/file_helpers.h"
#include "framework/common/system/files.h"
#include "framework/common/system/seams.h"
#include "tests/support/temp_dir.h"

namespace {

// Bytes a text mode would change: CR LF, a lone LF, Ctrl-Z, NUL, and bytes above 0x7f.
const std::string kAwkward(
    "a\r\nb\nc\x1a"
    "d\0e\xff\xfe\r",
    13);

std::string ReadWhole(const std::string& path) {
  auto file = sys::ReadableFile::Open(path);
  if (!file) return "<error " + std::to_string(file.error()) + ">";
  std::string data;
  char buffer[4];  // several reads, each a part of the file
  for (;;) {
    auto got = file->Read(buffer, sizeof buffer);
    if (!got) return "<read error " + std::to_string(got.error()) + ">";
    if (*got == 0) return data;
    data.append(buffer, *got);
  }
}

TEST(SystemFiles, BytesGoInAndComeOutUnchanged) {
  testsupport::TempDir dir;
  const std::string path = dir.at("bytes");
  ASSERT_TRUE(sys::ReplaceContents(path, kAwkward, 0600, false));
  EXPECT_EQ(ReadWhole(path), kAwkward);
  auto file = sys::ReadableFile::Open(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->RegularSize(), kAwkward.size());
  auto status = sys::Stat(path);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->regular);
  EXPECT_FALSE(status->directory);
  EXPECT_EQ(status->size, kAwkward.size());
}

TEST(SystemFiles, AReplaceTakesThePlaceOfTheOldFileAndLeavesNothingAside) {
  testsupport::TempDir dir;
  const std::string path = dir.at("config.json");
  ASSERT_TRUE(sys::ReplaceContents(path, "old", 0600, false));
  const auto before = sys::Stat(path);
  ASSERT_TRUE(sys::ReplaceContents(path, "the new contents", 0600, false));
  EXPECT_EQ(ReadWhole(path), "the new contents");
  ASSERT_TRUE(before);
  EXPECT_NE(sys::Stat(path)->identity, before->identity);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(SystemFiles, FailuresCarryTheSameErrnoValues) {
  testsupport::TempDir dir;
  EXPECT_EQ(sys::Stat(dir.at("missing")).error(), ENOENT);
  EXPECT_EQ(sys::ReadableFile::Open(dir.at("missing")).error(), ENOENT);
  const auto replaced = sys::ReplaceContents(dir.at("no/such/folder/file"), "x", 0600, false);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().reason, ENOENT);
  ASSERT_TRUE(sys::MakeDirectory(dir.at("made"), 0700));
  EXPECT_EQ(sys::MakeDirectory(dir.at("made"), 0700).error(), EEXIST);
  EXPECT_TRUE(sys::Stat(dir.at("made"))->directory);
  // A directory opens, and reading it fails, as read() does on POSIX systems.
  auto folder = sys::ReadableFile::Open(dir.at("made"));
  ASSERT_TRUE(folder);
  char byte = 0;
  EXPECT_EQ(folder->Read(&byte, 1).error(), EISDIR);
  EXPECT_EQ(sys::ErrorText(ENOENT), "No such file or directory");
  // The words of the host: "open PATH: no such file or directory".
  EXPECT_EQ(file_helpers::ReadFile(dir.at("missing")).error().message,
            "open " + dir.at("missing") + ": no such file or directory");
}

TEST(SystemFiles, TheLockHasOneHolderAtATime) {
  testsupport::TempDir dir;
  const std::string path = dir.at("config.json.lock");
  auto first = sys::LockFile::Open(path, dir.path());
  auto second = sys::LockFile::Open(path, dir.path());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->TryLock(), true);
  EXPECT_EQ(second->TryLock(), false);
  *first = sys::LockFile();  // released when its holder goes
  EXPECT_EQ(second->TryLock(), true);
}

TEST(SystemEnvironment, TheProcessEnvironmentHoldsUtf8AndEmptyValues) {
  sys::Environment& process = sys::env();
  const std::string name = "VEYRA_SEAM_TEST_VARIABLE";
  const std::string value = "schl\u00fcssel \u00b1 \u65e5\u672c \U0001F511";
  ASSERT_TRUE(process.Set(name, value));
  EXPECT_EQ(process.Lookup(name), value);
  ASSERT_TRUE(process.Set(name, ""));
  EXPECT_EQ(process.Lookup(name), "");
  ASSERT_TRUE(process.Unset(name));
  EXPECT_EQ(process.Lookup(name), std::nullopt);
  EXPECT_FALSE(process.Set("A=B", "x"));
}

}  // namespace
