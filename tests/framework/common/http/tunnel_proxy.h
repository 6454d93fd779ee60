// An https proxy on 127.0.0.1 for tests: it records each CONNECT request, answers 200 and relays
// the tunnel to a port on 127.0.0.1, whatever host the client named. It can append bytes of its
// own to its reply, as a hostile proxy would, to show that nothing it sends reaches the client
// as if it came through the tunnel.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TunnelProxy {
 public:
  /// Relays to 127.0.0.1:`target_port`; `after_reply` is sent right after "200 Connection
  /// established" and its blank line.
  explicit TunnelProxy(int target_port, std::string after_reply = {});
  ~TunnelProxy();
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  /// "http://u%3A1:p@127.0.0.1:PORT": the proxy's URL with credentials.
  std::string url() const;
  /// The head of every CONNECT request received so far.
  std::vector<std::string> heads() const;

 private:
  void Serve();
  void Relay(int a, int b);

  int target_port_;
  std::string after_reply_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace testsupport
