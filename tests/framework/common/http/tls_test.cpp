// TLS of the HTTP client: the trust store and the verification of the server's name.
#include "tests/framework/common/http/http_fixture.h"
#include "tests/framework/common/http/watched_relay.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>

namespace {

using namespace httptest;

// The PEM text `write` (PEM_write_bio_X509 or its form with trust settings) makes of `cert`;
// empty when it fails.
std::string PemOf(const X509* cert, int (*write)(BIO*, const X509*)) {
  BIO* out = BIO_new(BIO_s_mem());
  std::string pem;
  if (out != nullptr && write(out, cert) == 1) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    pem.assign(data, static_cast<std::size_t>(size));
  }
  BIO_free(out);
  return pem;
}

TEST_F(HttpTest, TlsVerificationUsesTheGivenTrustStore) {
  TlsFiles tls;
  ASSERT_EQ(tls.error, "");
  const auto& dir = tls.dir;
  const auto& ca = tls.ca;
  const auto& pki = tls.pki;

  LocalServer s(tls.Server());
  s->Get("/x", [](const httplib::Request&, httplib::Response& w) {
    w.set_content("secure", "text/plain");
  });
  s.Start();
  const http::Request req = Req("GET", s.url("/x", "https"));

  // The system store does not know the private CA.
  auto res = http::Do(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Transport);

  http::Options insecure;
  insecure.verify_tls = false;
  res = http::Do(req, insecure);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "secure");

  env_.Set("SSL_CERT_FILE", ca);
  res = http::Do(req);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "secure");

  // SSL_CERT_DIR: a hashed directory, where the CA is found by its subject's hash; one that
  // lacks it is no trust store for this server, whatever the system's holds.
  const auto hashed = dir / "hashed", other = dir / "other";
  std::filesystem::create_directories(hashed);
  std::filesystem::create_directories(other);
  BIO* bio = BIO_new_mem_buf(pki.ca.cert.data(), static_cast<int>(pki.ca.cert.size()));
  X509* ca_cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  ASSERT_NE(ca_cert, nullptr);
  const std::string name = fmt::format("{:08x}.0", X509_subject_name_hash(ca_cert));
  X509_free(ca_cert);
  BIO_free(bio);
  ASSERT_TRUE(emulator::WritePemFile((hashed / name).string(), pki.ca.cert).has_value());
  env_.Set("SSL_CERT_FILE", "");
  for (const auto& [cert_dir, trusted] : {std::pair{hashed, true}, std::pair{other, false}}) {
    SCOPED_TRACE(cert_dir.string());
    env_.Set("SSL_CERT_DIR", cert_dir.string());
    res = http::Do(req);
    EXPECT_EQ(res.has_value(), trusted);
    if (!trusted) {
      EXPECT_EQ(res.error().message, "Get \"" + s.url("/x", "https") +
                                         "\": SSL certificate problem: unable to get local "
                                         "issuer certificate");
    }
  }
  s.Stop();
}

// A trust store that is one bundle: the issuer a chain needs is found wherever it stands, among
// other CAs of the same subject too, by connections made at once; a bundle holding anything but
// plain certificates is read whole; one that cannot be read is refused as a whole.
TEST_F(HttpTest, ABundleTrustsTheIssuerAChainNeedsWhereverItStands) {
  TlsFiles tls;
  ASSERT_EQ(tls.error, "");
  // Other CAs, of the same subject as the server's.
  TlsFiles other1, other2;
  ASSERT_EQ(other1.error, "");
  ASSERT_EQ(other2.error, "");
  LocalServer s(tls.Server());
  s->Get("/x", [](const httplib::Request&, httplib::Response& w) { w.set_content("x", "text/plain"); });
  s.Start();
  const std::string url = s.url("/x", "https");

  // The CA with its trust settings attached ("TRUSTED CERTIFICATE").
  std::string trusted_block;
  {
    BIO* in = BIO_new_mem_buf(tls.pki.ca.cert.data(), static_cast<int>(tls.pki.ca.cert.size()));
    X509* ca = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    ASSERT_NE(ca, nullptr);
    trusted_block = PemOf(ca, PEM_write_bio_X509_AUX);
    ASSERT_NE(trusted_block, "");
    X509_free(ca);
    BIO_free(in);
  }
  // The CA again, under its subject with the letters' case changed and signed anew by its key:
  // the server's certificate names its issuer in the original case, and names compare in their
  // canonical form (case folded), so this one is the issuer too.
  std::string recased_block;
  {
    BIO* in = BIO_new_mem_buf(tls.pki.ca.cert.data(), static_cast<int>(tls.pki.ca.cert.size()));
    X509* ca = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ASSERT_NE(ca, nullptr);
    in = BIO_new_mem_buf(tls.pki.ca.key.data(), static_cast<int>(tls.pki.ca.key.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ASSERT_NE(key, nullptr);
    X509_NAME* name = X509_NAME_new();
    const X509_NAME* subject = X509_get_subject_name(ca);
    for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
      const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
      const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
      std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<std::size_t>(ASN1_STRING_length(value)));
      for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(std::isupper(u) != 0 ? std::tolower(u) : std::toupper(u));
      }
      ASSERT_EQ(X509_NAME_add_entry_by_OBJ(name, X509_NAME_ENTRY_get_object(entry), MBSTRING_UTF8,
                                           reinterpret_cast<const unsigned char*>(text.data()),
                                           static_cast<int>(text.size()), -1, 0),
                1);
    }
    // Equal in canonical form, not in bytes.
    ASSERT_EQ(X509_NAME_cmp(name, subject), 0);
    const auto der_of = [](const X509_NAME* n) {
      const unsigned char* der = nullptr;
      std::size_t size = 0;
      return X509_NAME_get0_der(n, &der, &size) == 1
                 ? std::string(reinterpret_cast<const char*>(der), size)
                 : std::string();
    };
    EXPECT_NE(der_of(name), der_of(subject));
    ASSERT_EQ(X509_set_subject_name(ca, name), 1);
    ASSERT_EQ(X509_set_issuer_name(ca, name), 1);
    ASSERT_GT(X509_sign(ca, key, EVP_sha256()), 0);
    recased_block = PemOf(ca, PEM_write_bio_X509);
    ASSERT_NE(recased_block, "");
    X509_NAME_free(name);
    EVP_PKEY_free(key);
    X509_free(ca);
  }
  const std::string others = other1.pki.ca.cert + other2.pki.ca.cert;
  const std::string& ca = tls.pki.ca.cert;
  const std::string not_base64 = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
  const std::string not_a_certificate =
      "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n";
  enum class Verdict { kTrusted, kNoIssuer, kUnreadable };
  const struct Case {
    const char* name;
    std::string pem;
    Verdict verdict;
  } cases[] = {
      {"the CA alone", ca, Verdict::kTrusted},
      {"the CA after others of its subject", others + ca, Verdict::kTrusted},
      {"the CA before others of its subject", ca + others, Verdict::kTrusted},
      {"the CA between others", other1.pki.ca.cert + ca + other2.pki.ca.cert, Verdict::kTrusted},
      {"others only", others, Verdict::kNoIssuer},
      {"the CA with trust settings", others + trusted_block, Verdict::kTrusted},
      {"the CA under its subject in other letter case", others + recased_block,
       Verdict::kTrusted},
      {"a block that is not base64", ca + not_base64, Verdict::kUnreadable},
      {"a block that is not a certificate", not_a_certificate + ca, Verdict::kUnreadable},
      {"no block at all", "no certificates here\n", Verdict::kUnreadable},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own per case: a trust store is read once per process and path.
    const std::string path = (tls.dir / fmt::format("bundle-{}.pem", n++)).string();
    ASSERT_TRUE(emulator::WritePemFile(path, c.pem).has_value());
    env_.Set("SSL_CERT_FILE", path);
    // Two requests at once: the first lookups of the bundle race.
    veyra::Result<http::Response> results[2] = {veyra::Fail("not run"), veyra::Fail("not run")};
    std::thread other([&] { results[1] = http::Do(Req("GET", url)); });
    results[0] = http::Do(Req("GET", url));
    other.join();
    for (const auto& res : results) {
      switch (c.verdict) {
        case Verdict::kTrusted:
          EXPECT_TRUE(res.has_value()) << res.error().message;
          break;
        case Verdict::kNoIssuer:
          ASSERT_FALSE(res.has_value());
          EXPECT_EQ(res.error().message,
                    "Get \"" + url + "\": SSL certificate problem: unable to get local issuer "
                    "certificate");
          break;
        case Verdict::kUnreadable:
          ASSERT_FALSE(res.has_value());
          EXPECT_NE(res.error().message.find("error setting certificate file: " + path),
                    std::string::npos)
              << res.error().message;
          break;
      }
    }
  }
  s.Stop();
}

// A certificate that names its server only in the subject's common name is refused: names are
// checked against subjectAltName alone.
TEST_F(HttpTest, ACertificateNamingItsHostOnlyInTheCommonNameIsRefused) {
  emulator::ServerCertOptions cn_only;
  cn_only.altNames = "";  // no subjectAltName at all; the common name is "localhost"
  cn_only.commonName = "localhost";
  TlsFiles tls(cn_only);
  ASSERT_EQ(tls.error, "");
  LocalServer s(tls.Server());
  s->Get("/x", [](const httplib::Request&, httplib::Response& w) { w.set_content("x", "text/plain"); });
  s.Start();
  env_.Set("SSL_CERT_FILE", tls.ca);
  const std::string url = fmt::format("https://localhost:{}/x", s.port());
  auto res = http::Do(Req("GET", url));
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().message,
            "Get \"" + url + "\": SSL certificate problem: hostname mismatch");
  s.Stop();
}

// A server that accepts the connection and then says nothing during the TLS handshake: the
// exchange ends at its time limit, or at once when cancelled, not when the server chooses.
TEST_F(HttpTest, AStallDuringTheTlsHandshakeEndsAtTheLimitOrTheCancel) {
  testsupport::WatchedRelay silent(0);  // accepts, reads, never answers
  const std::string url = fmt::format("https://127.0.0.1:{}/keys", silent.port());
  http::Options limited;
  limited.timeout = 500ms;
  auto res = http::Do(Req("GET", url), limited);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, veyra::ErrorKind::Timeout);
  EXPECT_EQ(res.error().message,
            "Get \"" + url +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  // The client's first handshake record reached the server: the wait was in the handshake.
  ASSERT_TRUE(silent.WaitForClientBytes(0, 30s));
  EXPECT_EQ(silent.connections()[0].from_client.substr(0, 1), "\x16");

  std::atomic<bool> cancel{false};
  http::Options cancellable;
  cancellable.cancel = &cancel;
  veyra::Result<http::Response> cancelled = veyra::Fail("not run");
  std::thread worker([&] { cancelled = http::Do(Req("GET", url), cancellable); });
  EXPECT_TRUE(silent.WaitForClientBytes(1, 30s));
  cancel = true;
  worker.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, veyra::ErrorKind::Canceled);
  EXPECT_EQ(cancelled.error().message, "Get \"" + url + "\": context canceled");
}

}  // namespace
