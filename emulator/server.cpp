#include "emulator/server.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "emulator/actions.h"
#include "emulator/certs.h"
#include "emulator/errors.h"
#include "emulator/import_tokens.h"
#include "emulator/keys.h"
#include "emulator/policies.h"
#include "emulator/tokens.h"

namespace emulator {
namespace {

constexpr std::size_t kMaxBodySize = 1 << 20;

// Connections served at once; one more waits until a connection ends.
constexpr int kMaxConnections = 256;

// A thread for every connection. A fixed pool lets a few idle connections (opened and left
// silent, or kept alive between requests) hold every worker until they time out, so that
// another client's request waits for seconds; here an idle connection holds only its own
// thread.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mu_);
    room_.wait(lock, [this] { return running_ < kMaxConnections; });
    ++running_;
    lock.unlock();
    std::thread([this, fn = std::move(fn)] {
      fn();
      // Notified under the lock: shutdown() cannot return, and the queue go, before this ends.
      std::lock_guard done(mu_);
      --running_;
      room_.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(mu_);
    room_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable room_;
  int running_ = 0;
};

// An HTTPS server over the PEM texts; null when they cannot be read.
std::unique_ptr<httplib::Server> TlsServer(const PemPair& server) {
  std::unique_ptr<BIO, decltype(&BIO_free)> cert_bio(
      BIO_new_mem_buf(server.cert.data(), static_cast<int>(server.cert.size())), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> key_bio(
      BIO_new_mem_buf(server.key.data(), static_cast<int>(server.key.size())), BIO_free);
  if (!cert_bio || !key_bio) return nullptr;
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!cert || !key) return nullptr;
  // The server's TLS context takes its own references to both.
  auto tls = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!tls->is_valid()) return nullptr;
  return tls;
}

}  // namespace

Emulator::Emulator(Options options) : ctx_(std::move(options), state_) {}

Emulator::~Emulator() { Stop(); }

veyra::Result<std::unique_ptr<Emulator>> Emulator::Start(Options options) {
  std::unique_ptr<Emulator> emulator(new Emulator(std::move(options)));
  auto listening = emulator->Listen();
  if (!listening) return std::unexpected(listening.error());
  return emulator;
}

veyra::Result<void> Emulator::Listen() {
  const Options& options = ctx_.options();
  if (!options.state_file.empty()) {
    auto loaded = StateFile(options.state_file).Load(state_);
    if (!loaded) return loaded;
  }
  auto prepared = PrepareTokenService(ctx_);
  if (!prepared) return prepared;
  if (!options.state_file.empty()) {
    // Saving once at start shows a state file that cannot be written before anyone relies on it.
    std::lock_guard lock(state_.mu);
    auto saved = StateFile(options.state_file).Save(state_);
    if (!saved) return saved;
  }

  if (options.tls) {
    auto pki = GenerateServerPki();
    if (!pki) return std::unexpected(pki.error());
    if (!options.ca_file.empty()) {
      auto written = WritePemFile(options.ca_file, pki->ca.cert);
      if (!written) return written;
    }
    ca_pem_ = pki->ca.cert;
    server_ = TlsServer(pki->server);
    if (!server_) return veyra::Fail("cannot set up TLS for the server");
  } else {
    server_ = std::make_unique<httplib::Server>();
  }

  httplib::Server& server = *server_;
  server.new_task_queue = [] { return new ThreadPerConnection(); };
  // Replies go out as headers and body in separate writes; without TCP_NODELAY the body waits
  // for the client's delayed acknowledgement on every reply.
  server.set_tcp_nodelay(true);
  // The listening socket, seen as it is made, so that its backlog can be widened below.
  int listen_fd = -1;
  server.set_socket_options([&listen_fd](socket_t sock) {
    httplib::default_socket_options(sock);
    listen_fd = sock;
  });
  server.set_payload_max_length(kMaxBodySize);
  RegisterTokenRoutes(server, ctx_);
  RegisterKeyRoutes(server, ctx_);
  RegisterActionRoutes(server, ctx_);
  RegisterPolicyRoutes(server, ctx_);
  RegisterImportTokenRoutes(server, ctx_);
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only replies that no handler filled: unknown paths and methods, oversized bodies.
    if (res.body.empty()) ServiceError(res, res.status, "No such resource or method");
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        ServiceError(res, 500, "The request could not be handled");
      });
  if (options.request_log) {
    server.set_logger(
        [log = options.request_log](const httplib::Request& req, const httplib::Response& res) {
          log(req.method + " " + req.path + " " + std::to_string(res.status));
        });
  }

  if (options.port == 0) {
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return veyra::Fail("cannot listen on 127.0.0.1");
  } else {
    if (!server.bind_to_port("127.0.0.1", options.port)) {
      return veyra::Fail("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    }
    port_ = options.port;
  }
  // The library listens with a backlog of 5: a burst of clients connecting at once would see
  // their connection attempts dropped and retried seconds later.
  if (listen_fd >= 0) ::listen(listen_fd, SOMAXCONN);
  thread_ = std::thread([&server] { server.listen_after_bind(); });
  // Stop() only reaches a server that has entered its loop; wait until it has.
  for (int i = 0; i < 500 && !server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!server.is_running()) return veyra::Fail("the server did not start");
  return {};
}

std::string Emulator::Address() const {
  return std::string(ctx_.options().tls ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_);
}

std::unique_lock<std::mutex> Emulator::Quiesce() {
  if (server_) server_->stop();
  return std::unique_lock(state_.mu);
}

void Emulator::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace emulator
