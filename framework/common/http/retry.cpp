#include "framework/common/http/retry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "framework/common/http/target.h"
#include "framework/common/secret.h"
#include "framework/common/system/seams.h"
#include "framework/common/system/time.h"

namespace http::retry {
namespace {

using std::chrono::nanoseconds;

// The forms an HTTP date may take: the preferred one and the two obsolete ones a recipient
// must still read.
constexpr const char* kDateForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                      "%a %b %e %H:%M:%S %Y"};

// The seconds since the epoch an HTTP date names; years far beyond the clock's range included.
std::optional<std::time_t> HttpDate(const std::string& value) {
  for (const char* form : kDateForms) {
    if (auto at = sys::ParseUtcTime(value, form)) return at;
  }
  return std::nullopt;
}

std::string Seconds(nanoseconds wait) {
  return fmt::format("{:.3f} s", std::chrono::duration<double>(wait).count());
}

}  // namespace

std::optional<nanoseconds> RetryAfter(std::string_view value,
                                      std::chrono::system_clock::time_point now) {
  const std::string text(detail::TrimOWS(value));
  if (text.empty()) return std::nullopt;
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    // Far beyond any wait that is taken; longer numbers are as much too long as a day.
    if (text.size() > 6) return std::chrono::hours(24);
    return std::chrono::seconds(std::stol(text));
  }
  auto at = HttpDate(text);
  if (!at) return std::nullopt;
  // Counted in seconds first: a date centuries away does not fit the clock's nanoseconds.
  const std::int64_t from =
      std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::int64_t to = static_cast<std::int64_t>(*at);
  if (to < from) return nanoseconds(0);
  if (to - from > 24 * 3600) return std::chrono::hours(24);  // as a number of seconds would be
  const nanoseconds fraction =
      now.time_since_epoch() - std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
  return std::max(nanoseconds(0), std::chrono::seconds(to - from) - fraction);
}

Judgement Judge(const veyra::Result<Response>& result, std::chrono::system_clock::time_point now) {
  Judgement judged;
  if (!result) {
    judged.reason = result.error().message;
    // An error means there is no reply, so how far the request got decides alone: only a failure
    // marked as not sent can be repeated for every kind of request.
    switch (DeliveryOf(result.error())) {
      case Delivery::kNotSent:
        judged.outcome = Outcome::kNotSent;
        break;
      case Delivery::kMaybeSent:
        judged.outcome = Outcome::kAmbiguous;
        break;
      case Delivery::kFinal:
        judged.outcome = Outcome::kDone;
        break;
    }
    return judged;
  }
  const long status = result->status;
  judged.reason = fmt::format("status {}", status);
  // Tested before the cut body below: a 503 whose body broke off is still a request the service
  // declined, and may be repeated even under kAtMostOnce. A status matched by no branch, with a
  // whole body, keeps the default kDone, so a 404 is final.
  if (status == 429 || status == 503) {
    judged.outcome = Outcome::kDeclined;
  } else if (status == 500 || status == 502 || status == 504) {
    judged.outcome = Outcome::kAmbiguous;
  } else if (!result->body_error.empty()) {
    // The reply said what happened, but it did not arrive whole.
    judged.outcome = Outcome::kAmbiguous;
    judged.reason += fmt::format(", body cut short: {}", result->body_error);
  }
  const std::string asked = HeaderValue(result->headers, "Retry-After");
  judged.retry_after = RetryAfter(asked, now);
  if (judged.retry_after) judged.reason += fmt::format(", Retry-After: {}", detail::TrimOWS(asked));
  return judged;
}

nanoseconds Jitter(int n) {
  using namespace std::chrono_literals;
  // 0.5 s doubled n-1 times, kept from overflowing: past 2^6 it is above the longest wait.
  const nanoseconds cap =
      std::min<nanoseconds>(kLongestWait, 500ms * (std::int64_t{1} << std::clamp(n - 1, 0, 6)));
  // The caps run 0.5, 1, 2, 4, 8 and 16 s for n from 1 to 6; from 7 on, 32 s is cut to
  // kLongestWait.
  std::uint64_t bits = 0;
  // Without a random source, the longest wait of the range is the safe one.
  if (!sys::RandomBytes(reinterpret_cast<unsigned char*>(&bits), sizeof bits)) return cap;
  // The shift leaves 53 random bits, as many as a double holds exactly, so the fraction stays
  // below 1 and the wait below cap.
  const double fraction = static_cast<double>(bits >> 11) * 0x1.0p-53;  // [0, 1)
  return nanoseconds(static_cast<std::int64_t>(fraction * static_cast<double>(cap.count())));
}

veyra::Result<Response> Run(const Plan& plan, const Request& request,
                            const std::function<veyra::Result<Response>()>& attempt) {
  // A plan asking for 0 attempts still makes one, and one asking for 50 makes kMaxAttempts.
  const int attempts = std::clamp(plan.attempts, 1, kMaxAttempts);
  auto tell = [&](const std::string& line) {
    if (plan.trace) plan.trace(line);
  };
  for (int n = 1;; ++n) {
    auto result = attempt();
    if (n >= attempts) return result;
    const Judgement judged = Judge(result, sys::Now());
    if (judged.outcome == Outcome::kDone) return result;

    const std::string failed =
        fmt::format("retry: {} {}: attempt {} of {} failed ({})",
                    request.method.empty() ? "GET" : request.method, detail::Redacted(request.url),
                    n, attempts, judged.reason);
    // kNotSent and kDeclined pass this test under either Repeat; only the ambiguous case depends
    // on the plan.
    if (judged.outcome == Outcome::kAmbiguous && plan.repeat == Repeat::kAtMostOnce) {
      tell(failed + "; not tried again, as the service may have acted on it");
      return result;
    }
    nanoseconds wait;
    if (judged.retry_after) {
      // Checked before sleeping: a wait of exactly kLongestWait is still taken, and a longer one
      // returns the reply as it is instead of retrying earlier than asked.
      if (*judged.retry_after > kLongestWait) {
        tell(fmt::format("{}; not tried again, as the reply asks for a wait longer than {} s",
                         failed, kLongestWait.count()));
        return result;
      }
      wait = *judged.retry_after;
    } else {
      wait = Jitter(n);
    }
    tell(fmt::format("{}; attempt {} in {}", failed, n + 1, Seconds(wait)));
    // The body is wiped only after the full wait. An interrupted wait returns this result, and its
    // body must still be whole for the caller.
    if (!sys::Sleep(wait, plan.interrupt)) return result;
    // A failed reply may still hold what the request asked for (a body cut short).
    if (result) secret::Wipe(result->body);
  }
}

}  // namespace http::retry
