// Misbehaviour on request, for trying how a client copes with a service that fails: the first
// N requests that match a method and a path prefix are answered with a chosen status (and
// Retry-After), or lose their connection once they have been read, or are held unanswered
// until the client gives up. A faulted request is never acted on.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/common/error.h"

namespace emulator {

/// One misbehaviour and the requests it applies to.
struct Fault {
  enum class Action {
    kStatus,  ///< answer `status` (with `retry_after` when set) and a service error body
    kClose,   ///< close the connection without a reply once the request has been read
    kStall,   ///< send nothing until the client closes the connection, then close it too
  };
  std::string method;       ///< upper case; "*" matches every method
  std::string path_prefix;  ///< compared with the start of the request's path (query excluded)
  int count = 1;            ///< how many matching requests, the first ones, it applies to
  Action action = Action::kStatus;
  int status = 503;
  std::string retry_after;  ///< the Retry-After value of a kStatus reply; empty: none
};

/// Reads "METHOD:PATH:COUNT:WHAT" (the form of the --fault option): METHOD a method or "*",
/// PATH a path prefix beginning with "/", COUNT 1 to 1000000, WHAT "close", "stall", or a
/// status from 400 to 599 optionally followed by "/" and a Retry-After value (seconds or an
/// HTTP date).
veyra::Result<Fault> ParseFault(std::string_view text);

/// The faults of one emulator, each with the requests it has left. Safe to use from the
/// serving threads at once.
class Faults {
 public:
  explicit Faults(std::vector<Fault> faults) : faults_(std::move(faults)) {}

  /// When a fault with requests left matches `req` (the first such one in the order given),
  /// spends one of them and carries it out; true then, and the request must not be handled.
  bool Apply(const httplib::Request& req, httplib::Response& res);

 private:
  std::mutex mu_;
  std::vector<Fault> faults_;  ///< `count` is what each has left
};

}  // namespace emulator
