// A local HTTPS server for tests: listens on 127.0.0.1 on a port chosen at start, answers
// with scripted replies, and records every request (method, path, query, headers, body).
// Its certificate comes from a throw-away private CA whose PEM file tests hand to the client
// through SSL_CERT_FILE, so TLS is verified for real; a self-signed variant is there for the
// tests that must see verification refuse a server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "framework/common/error.h"
#include "tests/support/temp_dir.h"

namespace httplib {
class Server;
}

namespace testsupport {

/// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;   ///< as sent, percent-encoding kept
  std::string query;  ///< raw text after "?", empty when there was none
  /// Names as sent. A header with an empty value is not recorded: the server library drops it.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  /// First value of a header, names compared without regard to case; empty when absent.
  std::string Header(std::string_view name) const;
  /// Whether the header was sent at all.
  bool HasHeader(std::string_view name) const;
};

/// What the server answers.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  ///< extra headers (Location, ...)
  /// Stall this long before answering; Stop() ends a stall early.
  std::chrono::milliseconds delay{0};
};

/// Computes a reply from the request (takes precedence over the queue).
using Handler = std::function<Reply(const RecordedRequest&)>;

class HttpsServer {
 public:
  enum class Certificate {
    PrivateCA,   ///< signed by the server's own CA (see CAFile)
    SelfSigned,  ///< vouched for by no CA: a verifying client must refuse it
    OtherHost,   ///< signed by the server's own CA for "other.test" only
    Expired,     ///< signed by the server's own CA, expired yesterday
  };

  explicit HttpsServer(Certificate certificate = Certificate::PrivateCA);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  /// Generates the certificates, binds 127.0.0.1 on a free port and starts serving.
  veyra::Result<> Start();
  /// Stops serving (idempotent); stalled replies end at once.
  void Stop();

  int Port() const { return port_; }
  /// "https://127.0.0.1:<port>".
  std::string BaseURL() const;
  /// A PEM file holding the CA that signed the server's certificate (all but SelfSigned).
  const std::string& CAFile() const { return ca_file_; }

  /// Queues replies, answered in order; when the queue is empty the default reply is used.
  void Enqueue(Reply reply);
  /// The reply used when nothing is queued (200 with "{}" until set).
  void SetDefault(Reply reply);
  /// Answers every request through `handler` instead of the queue.
  void SetHandler(Handler handler);

  /// Every request received so far, in order of arrival.
  std::vector<RecordedRequest> Requests() const;
  /// The latest request (empty record when none came).
  RecordedRequest LastRequest() const;
  /// Forgets the requests received so far.
  void ClearRequests();
  /// Waits until at least `count` requests have arrived or `limit` passed; true when they did.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  static Reply MakeDefaultReply() {
    Reply reply;
    reply.body = "{}";
    return reply;
  }
  Reply NextReply(const RecordedRequest& request);
  void Stall(std::chrono::milliseconds delay);

  Certificate certificate_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::unique_ptr<TempDir> dir_;  ///< holds the CA file of a server we certify
  std::string ca_file_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::deque<Reply> queue_;
  Reply default_reply_ = MakeDefaultReply();
  Handler handler_;
};

}  // namespace testsupport
