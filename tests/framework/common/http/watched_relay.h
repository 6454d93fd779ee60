// A TCP relay on 127.0.0.1 for tests that must see connections rather than requests: it records
// every connection it accepts and the bytes the client sent on it, forwards them to a port on
// 127.0.0.1 (or to nowhere), and lets a test wait for a connection to be accepted or closed.
// Waits end on the event; their limit only catches a hang.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class WatchedRelay {
 public:
  /// One accepted connection.
  struct Record {
    std::string from_client;      ///< every byte the client sent
    bool client_closed = false;  ///< the client closed its side
  };

  /// Forwards to 127.0.0.1:`target_port`; 0 forwards nothing and answers nothing.
  explicit WatchedRelay(int target_port);
  ~WatchedRelay();
  WatchedRelay(const WatchedRelay&) = delete;
  WatchedRelay& operator=(const WatchedRelay&) = delete;

  int port() const { return port_; }
  /// The connections accepted so far.
  std::vector<Record> connections() const;
  /// Waits until `count` connections have been accepted; false at the limit.
  bool WaitForAccepted(std::size_t count, std::chrono::milliseconds limit) const;
  /// Waits until the client has sent bytes on connection `index`; false at the limit.
  bool WaitForClientBytes(std::size_t index, std::chrono::milliseconds limit) const;
  /// Waits until the client of connection `index` has closed it; false at the limit.
  bool WaitForClosed(std::size_t index, std::chrono::milliseconds limit) const;

 private:
  struct Link {
    int client = -1;
    int server = -1;
  };
  void Serve();

  int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<Record> records_;
  std::vector<Link> links_;
  std::thread thread_;
};

}  // namespace testsupport
