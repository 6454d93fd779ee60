#include "framework/i18n/bindata.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

std::vector<unsigned char> gzip(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(deflateBound(&zs, text.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(Asset, BackslashSeparatorsFindTheSameFile) {
  auto forward = i18n::Asset("i18n/resources/de_DE.all.json");
  auto backward = i18n::Asset("i18n\\resources\\de_DE.all.json");
  ASSERT_TRUE(forward.has_value());
  ASSERT_TRUE(backward.has_value());
  EXPECT_EQ(*forward, *backward);
  EXPECT_NE(forward->find("FEHLGESCHLAGEN"), std::string::npos);
}

TEST(Asset, UnknownNameKeepsTheNameAsGiven) {
  auto missing = i18n::Asset("i18n\\resources\\xx_XX.all.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Asset i18n\\resources\\xx_XX.all.json not found");
}

TEST(BindataRead, DecompressesOneOrMoreMembers) {
  auto one = gzip("hello, world");
  auto read = i18n::bindataRead(one, "a.json");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "hello, world");

  auto two = one;
  auto more = gzip("!");
  two.insert(two.end(), more.begin(), more.end());
  read = i18n::bindataRead(two, "a.json");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, "hello, world!");
}

TEST(BindataRead, ReportsBrokenStreams) {
  auto good = gzip("some catalogue text that is long enough");
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto bad_crc = good;
  bad_crc[bad_crc.size() - 6] ^= 0xff;  // the CRC-32 precedes the 4-byte length
  std::vector<unsigned char> not_gzip = {'{', '}', '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0};

  struct Case {
    const char* what;
    std::vector<unsigned char> data;
    std::string want;
  };
  const Case cases[] = {
      {"empty", {}, R"(Read "x/\"q\".json": EOF)"},
      {"not gzip", not_gzip, R"(Read "x/\"q\".json": gzip: invalid header)"},
      {"truncated", truncated, R"(Read "x/\"q\".json": unexpected EOF)"},
      {"checksum", bad_crc, R"(Read "x/\"q\".json": gzip: invalid checksum)"},
  };
  for (const auto& c : cases) {
    auto read = i18n::bindataRead(c.data, "x/\"q\".json");
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error().message, c.want) << c.what;
  }
}

}  // namespace
