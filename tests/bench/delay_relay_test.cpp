// The delay relay run as a process: what goes in comes out unchanged, in both directions and on
// connections relayed at once; targets off this machine are refused before anything is
// contacted; closing its standard input stops it. Its timing is not checked here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/run_process.h"

namespace {

const std::string kRelay = hosttest::Built("bench/veyra-delay-relay");

// A socket whose reads and writes give up after a while instead of hanging the test.
int Bounded(int fd) {
  timeval limit{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    auto n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Everything until the peer's end of stream (or an error).
std::string ReceiveAll(int fd) {
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// An echo server on 127.0.0.1 for `connections` connections: each gets back what it sent, and
// the end of stream after its own.
class EchoServer {
 public:
  explicit EchoServer(int connections) : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        echoes_.emplace_back([fd = Bounded(fd)] {
          char buffer[65536];
          for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            if (!SendAll(fd, std::string(buffer, static_cast<std::size_t>(n)))) break;
          }
          shutdown(fd, SHUT_WR);
          close(fd);
        });
      }
    });
  }
  ~EchoServer() {
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& echo : echoes_) echo.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> echoes_;
};

// The relay as a child process whose standard input is a pipe the test holds.
class RelayProcess {
 public:
  explicit RelayProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {kRelay};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(pointers[0], pointers.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    // The first line is the address, once it listens.
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 15000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
  }
  ~RelayProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  const std::string& address() const { return address_; }

  /// Closes its standard input and returns its exit status once it has stopped (-1 when it was
  /// still running after a bound that only catches a hang).
  int CloseInputAndWait() {
    close(stdin_);
    for (int i = 0; i < 3000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string address_;
};

int Connect(const std::string& address) {
  auto colon = address.rfind(':');
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
  inet_pton(AF_INET, address.substr(0, colon).c_str(), &target.sin_addr);
  int fd = Bounded(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Bytes of every value, in a pattern that differs for each seed and shifts with the position, so
// that a lost, doubled or reordered chunk shows.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>(state >> 16);
  }
  return bytes;
}

TEST(DelayRelay, BytesPassUnchangedBothWaysOnConnectionsAtOnce) {
  constexpr int kConnections = 3;
  EchoServer echo(kConnections);
  RelayProcess relay({"--target", "127.0.0.1:" + std::to_string(echo.port()), "--delay-ms", "2",
                      "--lifetime", "120"});
  ASSERT_TRUE(relay.address().starts_with("127.0.0.1:")) << relay.address();

  // Several times the relay's buffer per direction, so that reading pauses and resumes; one
  // connection sends a single byte, one nothing at all.
  const std::vector<std::size_t> sizes = {3 << 20, 1, 0};
  // Every payload exists before any client starts: the clients read them from other threads.
  std::vector<std::string> sent, received(kConnections);
  for (int i = 0; i < kConnections; ++i) sent.push_back(Pattern(sizes[i], 7 + i));
  std::vector<std::thread> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.emplace_back([&, i] {
      int fd = Connect(relay.address());
      if (fd < 0) return;
      std::thread writer([&, fd] {
        SendAll(fd, sent[i]);
        shutdown(fd, SHUT_WR);
      });
      received[i] = ReceiveAll(fd);
      writer.join();
      close(fd);
    });
  }
  for (auto& client : clients) client.join();
  for (int i = 0; i < kConnections; ++i) {
    EXPECT_EQ(received[i].size(), sent[i].size()) << "connection " << i;
    EXPECT_TRUE(received[i] == sent[i]) << "connection " << i;
  }
  EXPECT_EQ(relay.CloseInputAndWait(), 0);
}

TEST(DelayRelay, RefusesATargetOffThisMachine) {
  for (std::string target : {"192.0.2.1:443", "10.1.2.3:80", "0.0.0.0:80", "localhost:80",
                             "[2001:db8::1]:443", "127.0.0.1:0", "127.0.0.1"}) {
    auto ran = hosttest::Run({kRelay, "--target", target, "--delay-ms", "1"}, {}, "",
                             std::chrono::seconds(30));
    EXPECT_EQ(ran.status, 2) << target;
    EXPECT_EQ(ran.out, "") << target;
    EXPECT_EQ(ran.err,
              "veyra-delay-relay: the target must be a loopback ADDRESS:PORT (see --help)\n")
        << target;
  }
}

}  // namespace
