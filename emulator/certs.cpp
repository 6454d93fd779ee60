/*
 * Makes X.509 certificates with OpenSSL and writes PEM text to disk. The Generate functions create
 * P-256 keys, let MakeCert build and sign a certificate for them, and turn both into text through
 * ToPem. A CA has to be made before the server certificate, which takes its issuer name and
 * signature from it. OpenSSL objects are held by smart pointers, so early returns free them.
 * WritePemFile stands apart: it takes finished text and puts it at a path in one step.
 */
#include "emulator/certs.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace emulator {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// 31,536,000 seconds, counted from now and not from the backdated start.
constexpr long kValiditySeconds = 365L * 24 * 3600;
// Start a little in the past so a client whose clock lags slightly still accepts the cert.
constexpr long kBackdateSeconds = 3600;

// The pointer is null when OpenSSL fails; the callers test for that.
KeyPtr NewKey() {
  // P-256 keys take microseconds to make; RSA would slow every test server start.
  return KeyPtr(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// Clearing one bit of 128 leaves 127 random ones, so certificates get distinct serials in practice
// without a counter being kept anywhere.
bool SetRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;  // keep the serial positive
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(bytes, sizeof bytes, nullptr), BN_free);
  // Converts into the serial number that the certificate already owns, so there is no new object
  // to free.
  return bn && BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// Sets the organisation too. In both calls -1, -1, 0 tell OpenSSL to measure the text itself,
// append the entry at the end and start a new name component.
bool SetCommonName(X509_NAME* name, const char* cn) {
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("Veyra emulator"), -1,
                                    -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(cn), -1, -1, 0) == 1;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Values such as "hash" and "keyid:always" are worked out from these certificates: the first
  // from the subject's public key, the second from the issuer's key identifier. The public key
  // must therefore be set before extensions are added.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  // X509_add_ext stores a copy, so the extension made here has to be freed whether or not this
  // succeeds.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Builds a certificate for `key` with subject `cn`, signed by `issuer_key` under `issuer`
// (or self-signed when issuer is null).
CertPtr MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, bool is_ca,
                 const ServerCertOptions& options = {}) {
  CertPtr cert(X509_new(), X509_free);
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get())) {
    return CertPtr(nullptr, X509_free);
  }
  // A CA keeps its normal dates even when `expired` is asked for, so the server certificate alone
  // is out of date.
  if (options.expired && !is_ca) {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -2 * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), -86400L);
  } else {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
  }
  if (X509_set_pubkey(cert.get(), key) != 1 ||
      !SetCommonName(X509_get_subject_name(cert.get()), cn)) {
    return CertPtr(nullptr, X509_free);
  }
  // A self-signed certificate takes the issuer name from its own subject, which is why the subject
  // is set first.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) {
    return CertPtr(nullptr, X509_free);
  }
  bool ok = AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // The authority key identifier of a self-signed cert names its own key; it must be added
  // after the subject key identifier it refers to.
  ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  // Verifiers accept a certificate as an issuer only if it is marked as a CA and may sign
  // certificates. "critical" obliges a client that does not understand the extension to refuse the
  // certificate.
  if (is_ca) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         (options.altNames.empty() ||
          AddExtension(cert.get(), signer, NID_subject_alt_name, options.altNames.c_str()));
  }
  // Signing comes last because the signature covers the fields and extensions set above; a later
  // change would invalidate it. X509_sign returns the signature's length, so failure is 0 and
  // success is not 1.
  if (!ok || X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0) {
    return CertPtr(nullptr, X509_free);
  }
  return cert;
}

// The text belongs to the BIO and has no terminating zero, so it is copied by its length.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// No cipher and no passphrase are given, so the private key is written as unencrypted PEM.
veyra::Result<PemPair> ToPem(EVP_PKEY* key, X509* cert) {
  BioPtr key_bio(BIO_new(BIO_s_mem()), BIO_free);
  BioPtr cert_bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!key_bio || !cert_bio ||
      PEM_write_bio_PrivateKey(key_bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(cert_bio.get(), cert) != 1) {
    return veyra::Fail("cannot encode the certificate as PEM");
  }
  return PemPair{BioText(key_bio.get()), BioText(cert_bio.get())};
}

}  // namespace

veyra::Result<ServerPki> GenerateServerPki() { return GenerateServerPki(ServerCertOptions{}); }

veyra::Result<ServerPki> GenerateServerPki(const ServerCertOptions& options) {
  KeyPtr ca_key = NewKey();
  KeyPtr server_key = NewKey();
  if (!ca_key || !server_key) return veyra::Fail("cannot generate a key pair");
  // With no issuer and no issuer key, MakeCert signs with the certificate's own key.
  CertPtr ca = MakeCert(ca_key.get(), "Veyra emulator CA", nullptr, nullptr, true);
  if (!ca) return veyra::Fail("cannot make the CA certificate");
  CertPtr server = MakeCert(server_key.get(), options.commonName.c_str(), ca.get(), ca_key.get(),
                            false, options);
  if (!server) return veyra::Fail("cannot make the server certificate");
  auto ca_pem = ToPem(ca_key.get(), ca.get());
  if (!ca_pem) return std::unexpected(ca_pem.error());
  auto server_pem = ToPem(server_key.get(), server.get());
  if (!server_pem) return std::unexpected(server_pem.error());
  return ServerPki{std::move(*ca_pem), std::move(*server_pem)};
}

veyra::Result<PemPair> GenerateSelfSignedServer() {
  KeyPtr key = NewKey();
  if (!key) return veyra::Fail("cannot generate a key pair");
  // The default options apply, so it carries the usual alternative names and differs in who signed
  // it: its own key, with no CA behind it.
  CertPtr cert = MakeCert(key.get(), "127.0.0.1", nullptr, nullptr, false);
  if (!cert) return veyra::Fail("cannot make the self-signed certificate");
  return ToPem(key.get(), cert.get());
}

veyra::Result<void> WritePemFile(const std::string& path, const std::string& pem) {
  // Written aside and renamed into place: a symbolic link at `path` is replaced, never
  // followed, so the file it points to keeps its contents and mode.
  std::string temp = path + ".XXXXXX";
  // mkstemp fills in the X's, so `temp` then holds the real name. The file lies in the same
  // directory as `path`, because a rename cannot cross file systems.
  int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return veyra::Fail("open " + path + ": " + std::strerror(errno));
  auto fail = [&](const char* what) {
    // Saved first, since close and unlink may overwrite errno.
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return veyra::Fail(std::string(what) + " " + path + ": " + std::strerror(err));
  };
  std::size_t done = 0;
  while (done < pem.size()) {
    // One call may take only part of the text: if 600 of 1000 bytes are written, the next call
    // starts at 600 with 400 left.
    ssize_t n = ::write(fd, pem.data() + done, pem.size() - done);
    if (n < 0) {
      // A signal arrived before anything was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      return fail("write");
    }
    done += static_cast<std::size_t>(n);
  }
  // The contents must reach the disk before the rename; otherwise a crash could leave `path`
  // naming an empty or cut-off file.
  if (::fsync(fd) != 0) return fail("write");
  // `fail` is not used here, as it would close the descriptor a second time, and that number may
  // by then belong to another file.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return veyra::Fail("close " + path + ": " + std::strerror(err));
  }
  // The rename is atomic: a reader of `path` finds either the old file or the complete new one.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return veyra::Fail("rename " + path + ": " + std::strerror(err));
  }
  return {};
}

}  // namespace emulator
