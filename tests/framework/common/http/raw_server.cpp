/*
 * Listens on a loopback port chosen by the kernel and handles one connection at a time on a
 * background thread. The constructor binds, learns the port and starts Serve, which reads one
 * request per connection, stores its bytes in requests_ under mu_, hands them to reply_ and sends
 * back whatever that returns. The destructor raises stop_ and joins, so the thread is done with
 * the listening socket before it is closed.
 */
#include "tests/framework/common/http/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {
namespace {

// Content-Length of a request head, 0 when absent.
size_t ContentLength(const std::string& head) {
  size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    // Compared at the start of each line after the request line and regardless of case, so
    // X-Content-Length does not match.
    if (strncasecmp(head.c_str() + pos, "Content-Length:", 15) == 0) {
      return std::strtoul(head.c_str() + pos + 15, nullptr, 10);
    }
  }
  return 0;
}

}  // namespace

RawServer::RawServer(std::function<std::string(const std::string&)> reply, bool at_once)
    : reply_(std::move(reply)), at_once_(at_once) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listen_fd_, 16);
  socklen_t len = sizeof addr;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because Serve polls listen_fd_ from its first step.
  thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
  stop_ = true;
  thread_.join();
  close(listen_fd_);
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::string RawServer::Reply(int status, const std::string& body,
                             const std::vector<std::string>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return out + body;
}

std::string RawServer::BodyOf(const std::string& raw) {
  const auto end = raw.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

void RawServer::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop look at stop_ again, so the destructor's join is not held by
    // an idle listener.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::string data;
    char buf[4096];
    size_t head_end = std::string::npos;
    // Read one request, bounded by time so a silent client cannot hold the test.
    for (int waited = 0; waited < 5000 && !stop_ && !at_once_;) {
      // Idle polls alone add to waited: 100 of them, 50 ms each, use up the 5000 ms.
      pollfd q{fd, POLLIN, 0};
      if (poll(&q, 1, 50) <= 0) {
        waited += 50;
        continue;
      }
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      if (head_end == std::string::npos) head_end = data.find("\r\n\r\n");
      // With head_end at 100 and a Content-Length of 5, the request is whole at 109 bytes: head,
      // four bytes of blank line, body.
      if (head_end != std::string::npos &&
          data.size() >= head_end + 4 + ContentLength(data.substr(0, head_end + 2))) {
        break;
      }
    }
    {
      // Stored before the reply goes out, so a client holding a reply finds its request in
      // requests().
      std::lock_guard lock(mu_);
      requests_.push_back(data);
    }
    std::string out = reply_(data);
    for (size_t sent = 0; sent < out.size();) {
      // A client that stops reading early (a bounded reply) must not stop the test with SIGPIPE.
      ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    close(fd);
  }
}

}  // namespace testsupport
