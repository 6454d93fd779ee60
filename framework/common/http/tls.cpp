#include "framework/common/http/tls.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/common/system/system.h"

namespace http::detail {
namespace {

// Adds DER certificates to a trust store; one that cannot be read, or is there already, is left
// out.
void AddCertificates(X509_STORE* store, const std::vector<std::string>& certificates) {
  for (const std::string& der : certificates) {
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(der.size()));
    if (certificate == nullptr) continue;
    X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
  }
  ERR_clear_error();
}

veyra::Result<std::shared_ptr<asio::ssl::context>> MakeTlsContext(bool verify) {
  // OpenSSL frees all its tables when the process exits unless its first initialisation says
  // otherwise: a noticeable part of a whole vy list spent handing memory back to a process that
  // is ending. What else is set up is its default: strings, ciphers, configuration.
  OPENSSL_init_ssl(
      OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
      nullptr);
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  if (!verify) {
    SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
    return context;
  }
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  const std::string cert_file = sys::Getenv("SSL_CERT_FILE");
  std::string cert_dir = sys::Getenv("SSL_CERT_DIR");
  if (cert_file.empty() && cert_dir.empty()) {
    // Where the system keeps its trust in stores of its own (Windows), their certificates.
    if (auto certificates = sys::SystemStoreCertificates()) {
      AddCertificates(SSL_CTX_get_cert_store(native), *certificates);
      return context;
    }
    cert_dir = "/etc/ssl/certs";
  }
  if (!cert_file.empty() && SSL_CTX_load_verify_file(native, cert_file.c_str()) != 1) {
    return veyra::Fail(fmt::format("error setting certificate file: {}", cert_file));
  }
  if (!cert_dir.empty() && SSL_CTX_load_verify_dir(native, cert_dir.c_str()) != 1) {
    return veyra::Fail(fmt::format("error setting certificate path: {}", cert_dir));
  }
  return context;
}

}  // namespace

veyra::Result<std::shared_ptr<asio::ssl::context>> TlsContext(bool verify) {
  // A context is costly to make (cipher and group tables, the trust store file), so one is kept
  // per setting. A file is known by its path, inode, size and time of change.
  std::string key = fmt::format("{}", verify);
  for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    const std::string path = sys::Getenv(name);
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
      key += fmt::format("|{}|{}|{}|{}.{}", path, st.st_ino, st.st_size, st.st_ctim.tv_sec,
                         st.st_ctim.tv_nsec);
    } else {
      key += "|" + path;
    }
  }
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<asio::ssl::context>> made;
  std::lock_guard lock(mu);
  if (auto found = made.find(key); found != made.end()) return found->second;
  auto context = MakeTlsContext(verify);
  if (context) made.emplace(std::move(key), *context);
  return context;
}

std::expected<void, Cause> StartTls(Connection& conn, const UrlParts& server,
                                    std::shared_ptr<asio::ssl::context> context, bool verify,
                                    const Limits& limits) {
  conn.tls_context = std::move(context);
  conn.tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(conn.socket, *conn.tls_context);
  SSL* ssl = conn.tls->native_handle();
  const bool literal = IsAddress(server.host);
  // Servers are named by SNI; addresses are not names and are not sent.
  if (!literal) SSL_set_tlsext_host_name(ssl, server.host.c_str());
  if (verify) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // Names are checked against subjectAltName only: a certificate that names its server only
    // in the subject's common name is refused.
    X509_VERIFY_PARAM_set_hostflags(
        param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    const int set = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, server.host.c_str())
                            : X509_VERIFY_PARAM_set1_host(param, server.host.c_str(), 0);
    if (set != 1) return std::unexpected(Cause{"cannot set the host name to verify"});
  }
  ErrorCode ec;
  auto why = Await(
      conn, limits, ec,
      [&](auto handler) { conn.tls->async_handshake(asio::ssl::stream_base::client, handler); },
      [&] { conn.Close(); });
  if (why != Interrupt::kNone) return std::unexpected(InterruptedBeforeSending(why));
  if (ec) {
    const long verified = SSL_get_verify_result(ssl);
    // A refused certificate would be refused again: final. Any other handshake failure left
    // the request unsent.
    if (verify && verified != X509_V_OK) {
      return std::unexpected(Cause{
          fmt::format("SSL certificate problem: {}", X509_verify_cert_error_string(verified))});
    }
    return std::unexpected(NotSent(Cause{fmt::format("TLS handshake failed: {}", ec.message())}));
  }
  return {};
}

}  // namespace http::detail
