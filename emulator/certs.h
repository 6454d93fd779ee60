// Throw-away TLS material for local HTTPS servers: the emulator and the test fixtures make a
// private CA and a server certificate for 127.0.0.1/localhost at start, so clients verify TLS
// for real (through SSL_CERT_FILE) instead of switching verification off.
#pragma once

#include <string>

#include "framework/common/error.h"

namespace emulator {

/// A private key and its certificate, both as PEM text.
struct PemPair {
  std::string key;
  std::string cert;
};

/// A CA and a server certificate signed by it for 127.0.0.1 and localhost.
struct ServerPki {
  PemPair ca;
  PemPair server;
};

/// Generates a fresh CA (self-signed) and a server certificate it signs, valid for the
/// subjectAltNames IP 127.0.0.1 and DNS localhost, in memory.
veyra::Result<ServerPki> GenerateServerPki();

/// What a generated server certificate vouches for, for tests of a client's refusals.
struct ServerCertOptions {
  /// subjectAltName, OpenSSL's syntax; empty: the certificate has none
  std::string altNames = "IP:127.0.0.1,DNS:localhost";
  std::string commonName = "127.0.0.1";  ///< the subject's common name
  bool expired = false;                                 ///< valid from two days ago to yesterday
};

/// As above, with the server certificate made as `options` say.
veyra::Result<ServerPki> GenerateServerPki(const ServerCertOptions& options);

/// Generates a self-signed server certificate for 127.0.0.1 and localhost that no CA of
/// GenerateServerPki vouches for: a server using it must be refused by a verifying client.
veyra::Result<PemPair> GenerateSelfSignedServer();

/// Writes PEM text to `path` with permission bits 0600, aside and then renamed into place: any
/// file there is replaced, and a symbolic link there is replaced rather than followed.
veyra::Result<void> WritePemFile(const std::string& path, const std::string& pem);

}  // namespace emulator
