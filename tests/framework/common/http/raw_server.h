// A one-thread HTTP/1.1 server on 127.0.0.1 for tests that must see the exact bytes a client
// sends: it records every request as received and answers each with a canned reply.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RawServer {
 public:
  /// `reply` makes the whole response (status line, headers, body) for one raw request. With
  /// `at_once`, each connection is answered as soon as it is accepted, before anything is read
  /// (`reply` is given what arrived by then, usually nothing).
  explicit RawServer(std::function<std::string(const std::string&)> reply, bool at_once = false);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  /// Requests received so far, each as its raw bytes (head and body).
  std::vector<std::string> requests() const;

  /// A reply with `status`, the given header lines and `body` (Content-Length added).
  static std::string Reply(int status, const std::string& body,
                           const std::vector<std::string>& headers = {});
  /// The body of a raw request: what follows the blank line after its head.
  static std::string BodyOf(const std::string& raw);

 private:
  void Serve();

  std::function<std::string(const std::string&)> reply_;
  bool at_once_ = false;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testsupport
