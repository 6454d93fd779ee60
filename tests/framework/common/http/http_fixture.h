// What the HTTP client's tests share: a local httplib server on a port chosen at run time, a
// private CA with a server certificate in files of their own, and a fixture that owns the
// environment so that no proxy or trust-store variable leaks in from outside.
#pragma once

#include "framework/common/http/http.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "emulator/certs.h"
#include "tests/support/fakes/fake_environment.h"
#include "tests/support/httplib_statics.h"
#include "tests/framework/common/http/raw_server.h"
#include "tests/framework/common/http/tunnel_proxy.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace httptest {

using namespace std::chrono_literals;


// An httplib server on 127.0.0.1 at a port chosen at run time, stopped with the test.
class LocalServer {
 public:
  explicit LocalServer(
      std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    // One request per connection unless a test asks otherwise, so stopping never waits for
    // an idle keep-alive connection to time out.
    server_->set_keep_alive_max_count(1);
  }
  ~LocalServer() { Stop(); }
  httplib::Server& operator*() { return *server_; }
  httplib::Server* operator->() { return server_.get(); }
  void Start() {
    testsupport::FillHttplibStatics();
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  void Stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

// Holds a server's replies until the test opens it: each request that reaches a handler that
// calls Hold() is counted and waits there. Waits end on the event; their limit only catches a
// hang.
class Gate {
 public:
  /// Called by a handler: counts the request, then waits until the gate is open.
  void Hold() {
    std::unique_lock lock(mu_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }
  /// Waits until `count` requests have arrived; false at the limit.
  bool WaitForArrivals(int count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= count; });
  }
  /// Lets every held and later request through.
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  int arrived() {
    std::lock_guard lock(mu_);
    return arrived_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

inline http::Request Req(std::string method, std::string url, http::Headers headers = {},
                  std::string body = {}) {
  return http::Request{std::move(method), std::move(url), std::move(headers), std::move(body)};
}

// A private CA and a server certificate for 127.0.0.1, made for one test and written as PEM
// files to a temporary directory of its own; `error` says what failed, if anything.
struct TlsFiles {
  explicit TlsFiles(const emulator::ServerCertOptions& options = {}) {
    auto made = emulator::GenerateServerPki(options);
    if (!made) {
      error = made.error().message;
      return;
    }
    pki = std::move(*made);
    for (const auto& [path, pem] :
         {std::pair{&ca, &pki.ca.cert}, std::pair{&cert, &pki.server.cert},
          std::pair{&key, &pki.server.key}}) {
      if (auto written = emulator::WritePemFile(*path, *pem); !written) {
        error = written.error().message;
      }
    }
  }
  /// A server that presents the certificate.
  std::unique_ptr<httplib::SSLServer> Server() const {
    return std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  }

  testsupport::TempDir temp{"veyra-http"};
  std::filesystem::path dir = temp.path();
  std::string ca = (dir / "ca.pem").string(), cert = (dir / "cert.pem").string(),
              key = (dir / "key.pem").string();
  emulator::ServerPki pki;
  std::string error;
};

// The tests own the environment: no proxy or trust-store variables leak in from outside.
class HttpTest : public ::testing::Test {
 protected:
  // A connection a test left opening ahead reads the environment and OpenSSL's state: it ends
  // before the test's environment goes.
  ~HttpTest() override { http::EndPreconnects(); }

  sys::FakeEnvironment env_;
  sys::ScopedEnvironment scoped_{env_};
};

}  // namespace httptest
