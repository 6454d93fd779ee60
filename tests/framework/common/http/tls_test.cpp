// TLS of the HTTP client: the trust store and the verification of the server's name.
#include "tests/framework/common/http/http_fixture.h"
#include "tests/framework/common/http/watched_relay.h"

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
