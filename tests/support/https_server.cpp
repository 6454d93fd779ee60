#include "tests/support/https_server.h"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <strings.h>

#include <cstdlib>
#include <filesystem>

#include "emulator/certs.h"
#include "tests/support/httplib_statics.h"

namespace testsupport {
namespace {

// These deleters let unique_ptr release OpenSSL's objects on the early returns of Start too.
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

}  // namespace

// Header names ignore case in HTTP. The lengths are compared first, or "X-Id" would match the
// start of "X-Id-2". The first match wins, and an absent header looks like an empty one, which
// HasHeader tells apart.
std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
      return value;
    }
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
      return true;
    }
  }
  return false;
}

HttpsServer::HttpsServer(Certificate certificate) : certificate_(certificate) {}

// A std::thread destroyed while still joinable ends the program, so the listener is joined here if
// the test did not call Stop.
HttpsServer::~HttpsServer() { Stop(); }

veyra::Result<> HttpsServer::Start() {
  emulator::PemPair server_pem;
  if (certificate_ != Certificate::SelfSigned) {
    emulator::ServerCertOptions options;
    if (certificate_ == Certificate::OtherHost) options.altNames = "DNS:other.test";
    options.expired = certificate_ == Certificate::Expired;
    auto pki = emulator::GenerateServerPki(options);
    if (!pki) return std::unexpected(pki.error());
    server_pem = pki->server;
    // Held by the server object, so the CA file lasts as long as clients may need it.
    dir_ = std::make_unique<TempDir>("veyra-https");
    if (dir_->path().empty()) return veyra::Fail("cannot make a temporary directory");
    ca_file_ = dir_->at("ca.pem");
    if (auto written = emulator::WritePemFile(ca_file_, pki->ca.cert); !written) return written;
  } else {
    auto self = emulator::GenerateSelfSignedServer();
    if (!self) return std::unexpected(self.error());
    server_pem = *self;
  }

  // The BIOs read straight from server_pem's strings without copying, so those must outlive the
  // parsing.
  std::unique_ptr<BIO, BioFree> cert_bio(
      BIO_new_mem_buf(server_pem.cert.data(), static_cast<int>(server_pem.cert.size())));
  std::unique_ptr<BIO, BioFree> key_bio(
      BIO_new_mem_buf(server_pem.key.data(), static_cast<int>(server_pem.key.size())));
  std::unique_ptr<X509, X509Free> cert(
      PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  if (!cert || !key) return veyra::Fail("cannot read the generated server certificate");

  // The server takes its own references to the certificate and the key.
  auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  if (!server->is_valid()) return veyra::Fail("cannot set up the TLS server");
  // An idle kept-alive connection can occupy a worker for this many seconds, which Stop may have
  // to wait out.
  server->set_keep_alive_timeout(1);

  // Runs on the library's worker threads, possibly several at once, so shared state is touched
  // only under mutex_.
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded;
    recorded.method = req.method;
    // "/a?b=1" gives path "/a" and query "b=1". Without a "?", substr up to npos takes the whole
    // target as the path.
    auto question = req.target.find('?');
    recorded.path = req.target.substr(0, question);
    if (question != std::string::npos) recorded.query = req.target.substr(question + 1);
    for (const auto& [name, value] : req.headers) {
      // The server adds these of its own; they were not on the wire.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      recorded.headers.emplace_back(name, value);
    }
    recorded.body = req.body;
    {
      // Stored before the reply is chosen or delayed, so WaitForRequests can return while the
      // client is still waiting.
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
    }
    changed_.notify_all();
    Reply reply = NextReply(recorded);
    Stall(reply.delay);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.body.empty()) res.set_content(reply.body, reply.content_type.c_str());
  };
  const std::string any = ".*";
  server->Get(any, handle);
  server->Post(any, handle);
  server->Put(any, handle);
  server->Delete(any, handle);
  server->Patch(any, handle);
  server->Options(any, handle);

  port_ = server->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return veyra::Fail("cannot bind 127.0.0.1");
  server_ = std::move(server);
  // Done before the listening thread starts, since only threads started later are ordered after
  // the filling.
  FillHttplibStatics();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only acts on a running server: do not hand out one that is not listening yet.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    // 500 rounds of 2 ms bound the wait to about a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {};
}

// stopping_ changes under the mutex so that Stall cannot miss the wake-up between its check and
// its wait. Delayed replies then end early, and the join need not sit out their delays.
void HttpsServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpsServer::BaseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HttpsServer::Enqueue(Reply reply) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(reply));
}

void HttpsServer::SetDefault(Reply reply) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(reply);
}

void HttpsServer::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> HttpsServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RecordedRequest HttpsServer::LastRequest() const {
  std::lock_guard lock(mutex_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void HttpsServer::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool HttpsServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The count is checked before waiting, so requests that have already arrived are enough. It
  // covers those since the last ClearRequests, and the result is false if the limit passes first.
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// A handler takes precedence over the queue, and the queue over the default. With A and B queued,
// three requests get A, B and then the default.
Reply HttpsServer::NextReply(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!handler_) {
      if (queue_.empty()) return default_reply_;
      Reply reply = std::move(queue_.front());
      queue_.pop_front();
      return reply;
    }
    // Copied so that it runs without the lock: it may then call the server's own methods, such as
    // Requests, without deadlock.
    handler = handler_;
  }
  return handler(request);
}

void HttpsServer::Stall(std::chrono::milliseconds delay) {
  if (delay <= std::chrono::milliseconds(0)) return;
  std::unique_lock lock(mutex_);
  // New requests wake this wait too, but the predicate sends it back to sleep for the rest of the
  // delay.
  changed_.wait_for(lock, delay, [this] { return stopping_; });
}

}  // namespace testsupport
