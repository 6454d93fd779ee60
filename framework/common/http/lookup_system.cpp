// Name lookups with the system's resolver (the Windows build; Debian has no c-ares for it). The
// resolver cannot be interrupted, so a lookup runs on a thread of its own, and one that outlives
// the time limit or a cancellation is left to finish by itself, its result dropped.
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/common/http/lookup.h"
#include "framework/common/system/resolver.h"

namespace http::detail {

std::expected<std::vector<tcp::endpoint>, LookupFailure> Lookup(const std::string& host,
                                                                const std::string& port,
                                                                const Limits& limits) {
  struct Shared {
    std::mutex mu;
    std::condition_variable done_cv;
    bool done = false;
    std::vector<tcp::endpoint> found;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, port] {
    std::vector<tcp::endpoint> found;
    sys::ResolveHost(host, port, [&found](const void* address, std::size_t size) {
      tcp::endpoint endpoint;
      if (size > endpoint.capacity()) return;
      std::memcpy(endpoint.data(), address, size);
      endpoint.resize(size);
      found.push_back(endpoint);
    });
    std::lock_guard lock(shared->mu);
    shared->found = std::move(found);
    shared->done = true;
    shared->done_cv.notify_all();
  }).detach();

  using namespace std::chrono_literals;
  std::unique_lock lock(shared->mu);
  for (;;) {
    // Short slices while a cancellation may come, so that it takes effect promptly.
    auto until = Clock::now() + (limits.cancel != nullptr ? Clock::duration(10ms) : 1s);
    if (limits.deadline) until = std::min(until, *limits.deadline);
    if (shared->done_cv.wait_until(lock, until, [&] { return shared->done; })) break;
    if (limits.cancel != nullptr && limits.cancel->load()) {
      return std::unexpected(Interrupt::kCancel);
    }
    if (limits.deadline && Clock::now() >= *limits.deadline) {
      return std::unexpected(Interrupt::kDeadline);
    }
  }
  if (shared->found.empty()) return std::unexpected(Interrupt::kNone);
  return std::move(shared->found);
}

}  // namespace http::detail
