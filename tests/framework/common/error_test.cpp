// Error kinds: a kind compares equal only to the same value of the same layer's enum.
#include "framework/common/error.h"

#include <gtest/gtest.h>

#include <system_error>
#include <type_traits>

namespace errortest {

// Another layer's kinds, numbered like common's.
enum class OtherKind { First = 1 };

std::error_code make_error_code(OtherKind kind) {
  static constexpr const char* kNames[] = {"first"};
  return veyra::KindCode(kind, "other", kNames);
}

}  // namespace errortest

template <>
struct std::is_error_code_enum<errortest::OtherKind> : std::true_type {};

namespace {

TEST(ErrorKind, ComparesTheLayerAsWellAsTheValue) {
  const veyra::Error json{"bad", veyra::ErrorKind::JSON};
  EXPECT_EQ(json.kind, veyra::ErrorKind::JSON);
  EXPECT_NE(json.kind, veyra::ErrorKind::Base64);
  EXPECT_NE(json.kind, errortest::OtherKind::First) << "same number, other layer";
  EXPECT_EQ(static_cast<int>(errortest::OtherKind::First), json.kind.value());

  EXPECT_FALSE(veyra::Error{"no kind"}.kind);
  EXPECT_NE(veyra::Error{"no kind"}.kind, veyra::ErrorKind::JSON);
  EXPECT_EQ(veyra::Fail("x", errortest::OtherKind::First).error().kind,
            errortest::OtherKind::First);

  EXPECT_EQ(json.kind.message(), "json");
  EXPECT_STREQ(json.kind.category().name(), "common");
  EXPECT_EQ(std::error_code(veyra::ErrorKind::IO).message(), "io");
}

}  // namespace
