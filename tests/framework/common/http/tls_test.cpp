// TLS of the HTTP client: the trust store and the verification of the server's name.
#include "tests/framework/common/http/http_fixture.h"

namespace {

using namespace httptest;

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

}  // namespace
