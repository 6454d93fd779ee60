#include "framework/common/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, EncodesBothAlphabets) {
  EXPECT_EQ(b64::EncodeStd(""), "");
  EXPECT_EQ(b64::EncodeStd("f"), "Zg==");
  EXPECT_EQ(b64::EncodeStd("fo"), "Zm8=");
  EXPECT_EQ(b64::EncodeStd("foo"), "Zm9v");
  EXPECT_EQ(b64::EncodeStd("\xfb\xff\xfe"), "+//+");
  EXPECT_EQ(b64::EncodeURL("\xfb\xff\xfe"), "-__-");
  EXPECT_EQ(b64::EncodeURL("fo"), "Zm8=");
  EXPECT_EQ(b64::EncodeRawURL("fo"), "Zm8");
}

TEST(Base64, StandardDecodingLikeGo) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: an error is expected
    const char* error;
  } cases[] = {
      {"Zm9vYmFy", "foobar", nullptr},
      {"Zm9v\r\nYmFy\n", "foobar", nullptr},
      {"Zm9vYh==", "foob", nullptr},  // non-zero trailing bits are accepted
      {"Zg==", "f", nullptr},
      {"", "", nullptr},
      {"Zm9", nullptr, "illegal base64 data at input byte 0"},
      {"Zm9vYg=", nullptr, "illegal base64 data at input byte 7"},
      {"Zm 9v", nullptr, "illegal base64 data at input byte 2"},
      {"Zm9v-_", nullptr, "illegal base64 data at input byte 4"},
      {"Zg==Zg==", nullptr, "illegal base64 data at input byte 4"},
      {"=Zg=", nullptr, "illegal base64 data at input byte 0"},
  };
  for (const auto& c : cases) {
    auto got = b64::DecodeStd(c.in);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().message;
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_EQ(got.error().message, c.error) << c.in;
    }
  }
}

TEST(Base64, UrlForms) {
  EXPECT_EQ(b64::DecodeURL("-__-").value(), "\xfb\xff\xfe");
  EXPECT_EQ(b64::DecodeRawURL("Zm8").value(), "fo");
  EXPECT_EQ(b64::DecodeRawURL("Zm8=").error().message, "illegal base64 data at input byte 3");
  EXPECT_EQ(b64::DecodeRawURL("Z").error().message, "illegal base64 data at input byte 0");
  EXPECT_EQ(b64::DecodeURL("+//+").error().message, "illegal base64 data at input byte 0");
}

}  // namespace
