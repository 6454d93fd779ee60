#include "framework/common/http/tls.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/common/http/trust_bundle.h"
#include "framework/common/system/files.h"
#include "framework/common/system/trust.h"

namespace http::detail {
namespace {

// Whether `folder` holds certificates under hashed names (8 hexadecimal digits, a dot, a
// number), as OpenSSL's c_rehash and the distributions' update tools make them.
bool HasHashedNames(const char* folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t dot = name.find('.');
    if (dot != 8 || name.size() == 9) continue;
    if (name.find_first_not_of("0123456789abcdef") != 8) continue;
    if (name.find_first_not_of("0123456789", 9) == std::string::npos) return true;
  }
  return false;
}

// The system's trust store when SSL_CERT_FILE and SSL_CERT_DIR are unset, found as the
// distributions' own tools find it: the hashed folder where it has hashed names (its
// certificates are read only when a chain needs them), else the first bundle that exists.
// Without either, the folder (and verification fails for want of an issuer).
TrustStore SystemTrustStore() {
  static constexpr const char* kFolder = "/etc/ssl/certs";
  static constexpr const char* kBundles[] = {
      "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Gentoo, Arch
      "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
      "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // CentOS, RHEL 7
      "/etc/ssl/cert.pem",                                  // Alpine
  };
  if (HasHashedNames(kFolder)) return {"", kFolder};
  for (const char* bundle : kBundles) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(bundle, ec)) return {bundle, ""};
  }
  return {"", kFolder};
}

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

// What a chain may use beside the anchors of the system's stores, and what it may not hold.
struct SystemChainCertificates {
  STACK_OF(X509) * intermediates;
  std::set<std::string> disallowed;  // DER
};

STACK_OF(X509) * ReadCertificates(const std::vector<std::string>& certificates) {
  STACK_OF(X509)* stack = sk_X509_new_null();
  for (const std::string& der : certificates) {
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(der.size()));
    if (certificate != nullptr && sk_X509_push(stack, certificate) == 0) X509_free(certificate);
  }
  ERR_clear_error();
  return stack;
}

// OpenSSL's verification of the server's chain, with the system's intermediates as candidates
// beside those the server sent (never as anchors), and refused when a certificate of the chain
// is one the system disallows.
int VerifyWithSystemStores(X509_STORE_CTX* store, void* arg) {
  const auto* system = static_cast<const SystemChainCertificates*>(arg);
  STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store);
  STACK_OF(X509)* candidates = sent != nullptr ? sk_X509_dup(sent) : sk_X509_new_null();
  for (int i = 0; candidates != nullptr && i < sk_X509_num(system->intermediates); ++i) {
    sk_X509_push(candidates, sk_X509_value(system->intermediates, i));
  }
  X509_STORE_CTX_set0_untrusted(store, candidates);
  int verified = X509_verify_cert(store);
  X509_STORE_CTX_set0_untrusted(store, sent);
  sk_X509_free(candidates);  // the certificates belong to their first holders
  if (verified == 1 && !system->disallowed.empty()) {
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store);
    for (int i = 0; i < sk_X509_num(chain); ++i) {
      X509* certificate = sk_X509_value(chain, i);
      unsigned char* der = nullptr;
      const int size = i2d_X509(certificate, &der);
      if (size <= 0) continue;
      const bool refused =
          system->disallowed.contains(std::string(reinterpret_cast<char*>(der), size));
      OPENSSL_free(der);
      if (refused) {
        X509_STORE_CTX_set_error_depth(store, i);
        X509_STORE_CTX_set_current_cert(store, certificate);
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        verified = 0;
        break;
      }
    }
  }
  return verified;
}

veyra::Result<std::shared_ptr<asio::ssl::context>> MakeTlsContext(bool verify,
                                                                  const TrustStore& trust) {
  // OpenSSL frees all its tables when the process exits unless its first initialisation says
  // otherwise: a noticeable part of a whole vy list spent handing memory back to a process that
  // is ending. What else is set up is its default (strings, ciphers) except the configuration
  // file: the system's belongs to the system's OpenSSL, and the settings come from here.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS |
                       OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG,
                   nullptr);
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  if (!verify) {
    SSL_CTX_set_verify(native, SSL_VERIFY_NONE, nullptr);
    return context;
  }
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  TrustStore store = trust;
  if (store.cert_file.empty() && store.cert_dir.empty()) {
    // Where the system keeps its trust in stores of its own (Windows), their certificates.
    if (auto certificates = sys::SystemStoreCertificates()) {
      AddCertificates(SSL_CTX_get_cert_store(native), certificates->anchors);
      // Never freed, as the context is not (TlsContext keeps it to the end).
      auto* beside = new SystemChainCertificates{ReadCertificates(certificates->intermediates),
                                                 {}};
      beside->disallowed.insert(certificates->disallowed.begin(), certificates->disallowed.end());
      SSL_CTX_set_cert_verify_callback(native, VerifyWithSystemStores, beside);
      return context;
    }
    store = SystemTrustStore();
  }
  const std::string& cert_file = store.cert_file;
  const std::string& cert_dir = store.cert_dir;
  if (!cert_file.empty()) {
    const bool indexed = AttachBundleBySubject(SSL_CTX_get_cert_store(native), cert_file);
    if (!indexed && SSL_CTX_load_verify_file(native, cert_file.c_str()) != 1) {
      return veyra::Fail(fmt::format("error setting certificate file: {}", cert_file));
    }
  }
  if (!cert_dir.empty() && SSL_CTX_load_verify_dir(native, cert_dir.c_str()) != 1) {
    return veyra::Fail(fmt::format("error setting certificate path: {}", cert_dir));
  }
  return context;
}

}  // namespace

veyra::Result<std::shared_ptr<asio::ssl::context>> TlsContext(bool verify,
                                                              const TrustStore& trust) {
  // A context is costly to make (cipher and group tables, the trust store file), so one is kept
  // per setting. A file is known by its path, inode, size and time of change.
  std::string key = fmt::format("{}", verify);
  for (const std::string& path : {trust.cert_file, trust.cert_dir}) {
    auto st = path.empty() ? std::nullopt : std::optional(sys::Stat(path));
    if (st && *st) {
      key += fmt::format("|{}|{}", path, (*st)->identity);
    } else {
      key += "|" + path;
    }
  }
  // Never destroyed: a connection opened ahead may still be making one while the process ends.
  static std::mutex mu;
  static auto* made = new std::map<std::string, std::shared_ptr<asio::ssl::context>>;
  std::lock_guard lock(mu);
  if (auto found = made->find(key); found != made->end()) return found->second;
  auto context = MakeTlsContext(verify, trust);
  if (context) made->emplace(std::move(key), *context);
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
