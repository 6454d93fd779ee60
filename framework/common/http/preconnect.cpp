#include "framework/common/http/preconnect.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/common/http/redirect.h"

namespace http::detail {
namespace {

struct Register {
  std::mutex mu;
  std::vector<std::shared_ptr<Warm>> waiting;  // open or opening, not taken by a request yet
  std::vector<std::shared_ptr<Warm>> opening;  // their threads still running
  std::condition_variable ended;               // a thread left `opening`
  // When the exit stops waiting for them: set by the first EndPreconnects, so that a later one
  // (the exit's, after the program's own) does not wait again.
  std::optional<Clock::time_point> given_up_at;
};

// Never destroyed: a handle may be dropped while the process ends.
Register& Waiting() {
  static auto* the = new Register;
  return *the;
}

// Every program that opens a connection ahead ends as the plugin does: the exit waits for the
// threads still opening one before it tears down the TLS library, which such a thread may be
// inside (reading the trust store, in the handshake). The TLS library registers its own
// end-of-process clean-up, if any, when it is first set up: set up here, before this handler is
// registered, so that this one runs first. Being set up first, it registers none.
void EndAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    std::atexit([] { http::EndPreconnects(); });
  });
}

void Forget(const std::shared_ptr<Warm>& warm) {
  Register& r = Waiting();
  std::lock_guard lock(r.mu);
  if (std::erase(r.waiting, warm) > 0) warm->abandoned = true;
}

}  // namespace

std::shared_ptr<Warm> TakeWarm(const std::string& key) {
  Register& r = Waiting();
  std::lock_guard lock(r.mu);
  auto it = std::find_if(r.waiting.begin(), r.waiting.end(),
                         [&](const auto& warm) { return warm->key == key; });
  if (it == r.waiting.end()) return nullptr;
  auto warm = std::move(*it);
  r.waiting.erase(it);
  return warm;
}

std::expected<std::unique_ptr<Connection>, Cause> AwaitWarm(Warm& warm, const Limits& limits) {
  using namespace std::chrono_literals;
  std::unique_lock lock(warm.mu);
  for (;;) {
    // Short slices while a cancellation may come, so that it takes effect promptly.
    auto until = Clock::now() + (limits.cancel != nullptr ? Clock::duration(10ms) : 1s);
    if (limits.deadline) until = std::min(until, *limits.deadline);
    if (warm.opened.wait_until(lock, until, [&] { return warm.done; })) break;
    if (limits.cancel != nullptr && limits.cancel->load()) {
      return std::unexpected(Interrupted(Interrupt::kCancel));
    }
    if (limits.deadline && Clock::now() >= *limits.deadline) {
      return std::unexpected(InterruptedBeforeSending(Interrupt::kDeadline));
    }
  }
  if (warm.failure) return std::unexpected(*warm.failure);
  return std::move(warm.conn);
}

}  // namespace http::detail

namespace http {

using namespace detail;

Preconnection& Preconnection::operator=(Preconnection&& other) noexcept {
  if (this != &other) {
    if (warm_) Forget(warm_);
    warm_ = std::move(other.warm_);
  }
  return *this;
}

Preconnection::~Preconnection() {
  if (warm_) Forget(warm_);
}

Preconnection Preconnect(std::string_view url, const Options& options) {
  // What Do would refuse before connecting is left to Do, which tells it for the request.
  auto parts = Parts(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return {};
  if (RefusePlainHttp(std::string(url), options.plain_http_only_local)) return {};
  auto route = RouteFor(*parts, options);
  if (!route) return {};
  EndAtExit();
  auto warm = std::make_shared<Warm>();
  warm->key = route->key;
  warm->conn = std::make_unique<Connection>();
  warm->conn->key = route->key;
  Limits limits;
  if (options.timeout.count() > 0) limits.deadline = Clock::now() + options.timeout;
  limits.cancel = &warm->abandoned;

  Register& r = Waiting();
  std::lock_guard lock(r.mu);
  try {
    // The thread reads nothing of the environment: the trust store is the one of its key, as
    // read now. It starts once the lock is let go, so it finds itself in `opening`.
    std::thread([warm, server = *parts, proxy = route->proxy, verify = options.verify_tls,
                 trust = route->trust, limits]() mutable {
      auto opened = Open(*warm->conn, server, proxy, verify, trust, limits);
      {
        std::lock_guard lock(warm->mu);
        if (!opened) {
          warm->failure = opened.error();
          warm->conn.reset();
        }
        warm->done = true;
        warm->opened.notify_all();
      }
      Register& r = Waiting();
      std::lock_guard lock(r.mu);
      std::erase(r.opening, warm);
      // The last holder closes the connection and frees its TLS state: before EndPreconnects
      // hears that this thread is done with the library.
      warm.reset();
      // OpenSSL's state of this thread is freed now, not in the thread's exit after this lock
      // is let go, where it would meet the library's clean-up at the process's exit.
      OPENSSL_thread_stop();
      r.ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return {};  // no thread to spare: the request opens its own connection
  }
  r.opening.push_back(warm);
  r.waiting.push_back(warm);
  return Preconnection(std::move(warm));
}

bool EndPreconnects() {
  using namespace std::chrono_literals;
  Register& r = Waiting();
  std::unique_lock lock(r.mu);
  for (auto& warm : r.opening) warm->abandoned = true;
  r.waiting.clear();
  // A thread given up ends within one slice of its wait; the bound only keeps a fault (or a
  // read that never returns, such as of a trust store that is a FIFO) from holding the exit.
  // One bound for the process: every later call waits only until the first one's end.
  if (!r.given_up_at) r.given_up_at = Clock::now() + 5s;
  return r.ended.wait_until(lock, *r.given_up_at, [&] { return r.opening.empty(); });
}

}  // namespace http
