// A thread that a test watches for the moment it sleeps between attempts, as a process waiting
// for the session lock does while another holds it (it tries, then sleeps a little, then tries
// again). The test then knows that the waiter is waiting and can let go, instead of guessing a
// time; a lock that never blocks lets the waiter through without a sleep, which the test sees.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

class WatchedThread {
 public:
  /// Runs `body` on a thread of its own.
  explicit WatchedThread(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
          body();
          finished_ = true;
        }) {}
  ~WatchedThread() {
    if (thread_.joinable()) thread_.join();
  }
  WatchedThread(const WatchedThread&) = delete;
  WatchedThread& operator=(const WatchedThread&) = delete;

  /// Waits until the thread is asleep in a timed sleep (true) or has finished without one
  /// (false). The limit only catches a hang.
  bool WaitUntilAsleep(std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (finished_) return false;
      if (tid_ != 0 && InTimedSleep()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // how often to look
    }
    return false;
  }

  /// Whether the thread's body has returned.
  bool finished() const { return finished_; }
  void Join() { thread_.join(); }

 private:
  // The system call the thread is blocked in, as the kernel shows it; when that cannot be read,
  // any sleep counts.
  bool InTimedSleep() const {
    const std::string task = "/proc/self/task/" + std::to_string(tid_.load());
    std::ifstream syscall_file(task + "/syscall");
    long number = -1;
    if (syscall_file >> number) {
#ifdef SYS_nanosleep
      if (number == SYS_nanosleep) return true;
#endif
      return number == SYS_clock_nanosleep;
    }
    if (syscall_file.is_open()) return false;  // "running"
    std::ifstream stat_file(task + "/stat");
    std::string pid, name;
    char state = 0;
    stat_file >> pid >> name >> state;
    return state == 'S';
  }

  std::atomic<pid_t> tid_{0};
  std::atomic<bool> finished_{false};
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace testsupport
