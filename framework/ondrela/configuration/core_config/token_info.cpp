/*
 * Reads the claims in the middle segment of a dot-separated token into plain records. The segment
 * is base64url-decoded and parsed as JSON, then its members are copied field by field. The other
 * segments are not examined, so the results are what the token says about itself. Decoding is all
 * or nothing: a failure at any step gives a default record and no error.
 */
#include "framework/ondrela/configuration/core_config/token_info.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "framework/common/base64.h"
#include "framework/common/gojson/gojson.h"

namespace core_config {
namespace {

// The payload segment of a token as a JSON object, or nothing when any step fails.
std::optional<gojson::Ordered> DecodePayload(std::string_view token) {
  std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // For "a.b.c" the dots are at 1 and 3, so one character from position 2 is taken: "b". Anything
  // after the second dot is ignored, further dots included.
  std::string payload(token.substr(first + 1, second - first - 1));
  // Tokens usually omit base64 padding, so it is restored to a multiple of four: 10 characters
  // gain two signs, 11 gain one. After the first append the remainder is 0, so the second test
  // cannot fire too.
  if (payload.size() % 4 == 2) payload += "==";
  if (payload.size() % 4 == 3) payload += "=";
  auto bytes = b64::DecodeURL(payload);
  if (!bytes) return std::nullopt;
  auto parsed = gojson::Parse(*bytes);
  if (!parsed || !(parsed->is_object() || parsed->is_null())) return std::nullopt;
  // A null payload counts as an object without members, while arrays, numbers and texts were
  // refused above.
  if (parsed->is_null()) return gojson::Ordered::object();
  return std::move(*parsed);
}

// Stops at the first member that cannot be read, with earlier fields already filled in, so callers
// must discard their record on false.
bool ReadTexts(const gojson::Ordered& o,
               std::initializer_list<std::pair<const char*, std::string*>> fields) {
  for (auto [name, field] : fields) {
    if (!gojson::ReadString(o, name, *field)) return false;
  }
  return true;
}

// "exp" and "iat" are whole seconds since the epoch; anything but an integer (or null) fails.
bool ReadUnixTime(const gojson::Ordered& o, const char* name,
                  std::chrono::system_clock::time_point& out) {
  const gojson::Ordered* member = gojson::Field(o, name);
  // A missing or null time succeeds and leaves `out` as the caller had it.
  if (member == nullptr || member->is_null()) return true;
  std::int64_t seconds = 0;
  if (member->is_number_integer() && !member->is_number_unsigned()) {
    seconds = member->get<std::int64_t>();
  } else if (member->is_number_unsigned() &&
             member->get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    // Values above 9223372036854775807 fail the test above, as they would not fit the signed type.
    seconds = static_cast<std::int64_t>(member->get<std::uint64_t>());
  } else {
    return false;
  }
  // The clock counts nanoseconds in 64 bits (about 292 years either side of 1970): instants
  // beyond that are held as the farthest ones it has.
  using Clock = std::chrono::system_clock;
  constexpr std::int64_t kMaxSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
  // With a nanosecond clock the limit is 9223372036 seconds. Comparing before converting matters,
  // since the conversion multiplies by a billion and would overflow.
  if (seconds > kMaxSeconds) {
    out = Clock::time_point::max();
  } else if (seconds < -kMaxSeconds) {
    out = Clock::time_point::min();
  } else {
    out = Clock::time_point(std::chrono::seconds(seconds));
  }
  return true;
}

}  // namespace

IAMTokenInfo NewIAMTokenInfo(std::string_view token) {
  auto payload = DecodePayload(token);
  if (!payload) return {};
  const gojson::Ordered& o = *payload;
  IAMTokenInfo info;
  bool ok = ReadTexts(o, {{"iam_id", &info.IAMID},
                          {"id", &info.ID},
                          {"realmid", &info.RealmID},
                          {"identifier", &info.Identifier},
                          {"given_name", &info.Firstname},
                          {"family_name", &info.Lastname},
                          {"name", &info.Fullname},
                          {"email", &info.UserEmail},
                          {"sub", &info.Subject},
                          {"sub_type", &info.SubjectType},
                          {"iss", &info.Issuer},
                          {"grant_type", &info.GrantType},
                          {"scope", &info.Scope}});
  // The account is optional, but one that is present and not an object, or has an unreadable
  // member, fails the whole token.
  if (const gojson::Ordered* account = gojson::Field(o, "account");
      ok && account != nullptr && !account->is_null()) {
    ok = account->is_object() &&
         ReadTexts(*account,
                   {{"bss", &info.Accounts.AccountID}, {"uxs", &info.Accounts.UXSAccountID}}) &&
         gojson::ReadBool(*account, "valid", info.Accounts.Valid).has_value();
  }
  ok = ok && ReadUnixTime(o, "exp", info.Expiry) && ReadUnixTime(o, "iat", info.IssueAt);
  // A token with a good email but "exp" given as text returns an empty email as well.
  return ok ? info : IAMTokenInfo{};
}

// Follows the same all-or-nothing rule with fewer claims; the issue time is not read.
UAATokenInfo NewUAATokenInfo(std::string_view token) {
  auto payload = DecodePayload(token);
  if (!payload) return {};
  UAATokenInfo info;
  bool ok = ReadTexts(*payload, {{"user_name", &info.Username},
                                 {"email", &info.Email},
                                 {"user_id", &info.UserGUID}}) &&
            ReadUnixTime(*payload, "exp", info.Expiry);
  return ok ? info : UAATokenInfo{};
}

}  // namespace core_config
