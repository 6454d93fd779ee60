// Sending a request again after a failed attempt, when what is known about the failure makes
// that safe for the request: how many attempts a caller allows, what may be repeated after
// which failure, the waits between attempts, and the lines a trace is told. One attempt, the
// default, is the exchange exactly as Do makes it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/common/error.h"
#include "framework/common/http/http.h"

namespace http::retry {

/// The most attempts a caller may allow.
inline constexpr int kMaxAttempts = 10;
/// The longest wait between two attempts: a reply that asks for a longer one ends the attempts.
inline constexpr std::chrono::seconds kLongestWait{20};

/// What sending a request twice would do.
enum class Repeat {
  /// Twice is the same as once (reads, wrap, unwrap, replacing a whole policy): sent again
  /// also after a failure that may have reached the service.
  kIdempotent,
  /// A second one would act again, or fail because the first acted (creating, rotating,
  /// deleting, spending a token): sent again only when the service said it did not act (429,
  /// 503) or the request never reached it.
  kAtMostOnce,
};

/// What is known about the result of one attempt.
enum class Outcome {
  kDone,       ///< success, or a failure that another attempt would not change
  kDeclined,   ///< the service said it did not act: 429 or 503
  kNotSent,    ///< the request never reached the service
  kAmbiguous,  ///< the service may have acted: 500, 502, 504, a connection lost after sending,
               ///< the time limit reached while waiting for the reply, a reply body cut short
};

/// One attempt's result as a retry sees it.
struct Judgement {
  Outcome outcome = Outcome::kDone;
  /// Why it failed, for the trace: "status 503" or the error's text.
  std::string reason;
  /// The wait the reply asked for in a Retry-After that could be read.
  std::optional<std::chrono::nanoseconds> retry_after;
};

/// Judges one attempt's result. `now` is the time a Retry-After date is counted from.
Judgement Judge(const veyra::Result<Response>& result, std::chrono::system_clock::time_point now);

/// The wait a Retry-After value asks for: a number of seconds, or the time to an HTTP date
/// (none for a date that has passed); nothing for a value that is neither. A wait longer than a
/// day, in either form, counts as a day.
std::optional<std::chrono::nanoseconds> RetryAfter(std::string_view value,
                                                   std::chrono::system_clock::time_point now);

/// The wait after failed attempt `n` (1 for the first) when the reply asked for none: a
/// uniformly random time from zero to the smaller of kLongestWait and half a second times
/// 2^(n-1), so that clients that failed together do not come back together.
std::chrono::nanoseconds Jitter(int n);

/// How a request is tried.
struct Plan {
  /// Attempts in all, 1 to kMaxAttempts (1: never again).
  int attempts = 1;
  Repeat repeat = Repeat::kAtMostOnce;
  /// Told one line for each retry (why, and after which wait), and why a failure that could
  /// have been retried was not; only with more than one attempt. Empty: nobody.
  std::function<void(const std::string&)> trace;
  /// Ends a wait between two attempts when it turns true; the last result is then the result.
  const std::atomic<bool>* interrupt = nullptr;
};

/// Makes `attempt` (which sends `request` once) until a result that is not to be tried again
/// or the plan's attempts are used up, waiting between attempts as the failure asks; returns
/// the last result. The body of a reply that is dropped for another attempt is wiped.
veyra::Result<Response> Run(const Plan& plan, const Request& request,
                            const std::function<veyra::Result<Response>()>& attempt);

}  // namespace http::retry
