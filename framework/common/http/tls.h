// TLS of the HTTP client: the trust store a connection verifies against, and the handshake with
// the server's name checked. Included by the client's own sources only.
#pragma once

#include <memory>

#include "framework/common/http/connection.h"

namespace http::detail {

/// The TLS client context for one trust-store setting, made once per process: the file
/// `trust.cert_file` and the hashed directory `trust.cert_dir` (SSL_CERT_FILE and SSL_CERT_DIR);
/// without either, the system's store: /etc/ssl/certs where it holds hashed names (its
/// certificates are looked up only during verification), else the first bundle that exists of
/// the distributions' usual places (Debian's, Fedora's, openSUSE's, RHEL 7's, Alpine's). With
/// `verify` false, nothing is verified. A store replaced on disk is read again. OpenSSL's
/// configuration file is never read.
veyra::Result<std::shared_ptr<asio::ssl::context>> TlsContext(bool verify, const TrustStore& trust);

/// Starts TLS on the open `conn`: SNI names the server unless it is an address, and with
/// `verify` the chain must lead to the trust store and the certificate's subjectAltName must
/// name the server (its common name is never used).
std::expected<void, Cause> StartTls(Connection& conn, const UrlParts& server,
                                    std::shared_ptr<asio::ssl::context> context, bool verify,
                                    const Limits& limits);

}  // namespace http::detail
