/*
 * Checks the emulator's certificate generation and its PEM file writer. Generated keys and
 * certificates go through WritePemFile into a temporary directory, an in-process HTTPS server
 * loads them from there, and a client holding just the CA file decides by a real TLS handshake
 * whether to accept the server. The remaining tests compare the results of two generations and
 * look at the mode, contents and leftover files on disk.
 */
#include "emulator/certs.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace emulator {
namespace {

namespace fs = std::filesystem;

// An HTTPS server on 127.0.0.1 serving GET /ping with the given key and certificate.
class PingServer {
 public:
  PingServer(const std::string& cert_file, const std::string& key_file)
      : server_(cert_file.c_str(), key_file.c_str()) {
    server_.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("pong", "text/plain");
    });
    // Binding comes before the thread starts, so port() is valid once the constructor returns and
    // an early client finds a bound socket.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PingServer() {
    // stop() makes listen_after_bind return so that the join can finish; destroying a thread that
    // is still joinable would call std::terminate.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// A failed handshake gives a Result that tests false and carries the reason in error(); no HTTP
// status exists in that case.
httplib::Result Ping(const std::string& host, int port, const std::string& ca_file) {
  httplib::SSLClient client(host, port);
  client.set_ca_cert_path(ca_file.c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(5);
  return client.Get("/ping");
}

TEST(EmulatorCerts, ServerSignedByTheCaIsTrustedForBothNamesAndTheSelfSignedOneIsRefused) {
  auto pki = GenerateServerPki();
  ASSERT_TRUE(pki.has_value()) << pki.error().message;
  auto rogue = GenerateSelfSignedServer();
  ASSERT_TRUE(rogue.has_value()) << rogue.error().message;
  EXPECT_NE(pki->ca.cert, pki->server.cert);
  // rfind with position 0 can match only at the very start, so this is a prefix test. The key is
  // searched anywhere instead, which accepts "BEGIN PRIVATE KEY" as well as "BEGIN RSA PRIVATE
  // KEY".
  EXPECT_EQ(pki->server.cert.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  EXPECT_NE(pki->server.key.find("PRIVATE KEY-----"), std::string::npos);

  testsupport::TempDir dir{"certs-test"};
  ASSERT_TRUE(WritePemFile(dir.at("ca.pem"), pki->ca.cert).has_value());
  ASSERT_TRUE(WritePemFile(dir.at("server.pem"), pki->server.cert).has_value());
  ASSERT_TRUE(WritePemFile(dir.at("server.key"), pki->server.key).has_value());
  ASSERT_TRUE(WritePemFile(dir.at("rogue.pem"), rogue->cert).has_value());
  ASSERT_TRUE(WritePemFile(dir.at("rogue.key"), rogue->key).has_value());

  {
    PingServer server(dir.at("server.pem"), dir.at("server.key"));
    // Both names reach the same listener, but the client compares the name it was given with the
    // certificate, so the address and the DNS name must each be covered.
    for (const char* host : {"127.0.0.1", "localhost"}) {
      auto res = Ping(host, server.port(), dir.at("ca.pem"));
      ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
      EXPECT_EQ(res->body, "pong");
    }
  }
  {
    PingServer server(dir.at("rogue.pem"), dir.at("rogue.key"));
    auto res = Ping("127.0.0.1", server.port(), dir.at("ca.pem"));
    EXPECT_FALSE(res);
    // Naming the exact error keeps a refused connection or a timeout from passing as a refused
    // certificate.
    EXPECT_EQ(res.error(), httplib::Error::SSLServerVerification);
  }
}

TEST(EmulatorCerts, EachCallMakesANewCa) {
  auto a = GenerateServerPki();
  auto b = GenerateServerPki();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->ca.cert, b->ca.cert);
  EXPECT_NE(a->ca.key, b->ca.key);
}

TEST(EmulatorCerts, PemFileIsPrivateEvenWhenItReplacesAWiderFile) {
  testsupport::TempDir dir{"certs-test"};
  std::string path = dir.at("ca.pem");
  { std::ofstream(path) << "old contents that are longer than the new ones"; }
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(WritePemFile(path, "PEM").has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // st_mode also holds the file type bits; the mask leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The old text is longer than "PEM", so writing over it without truncating would leave a tail
  // that shows here.
  EXPECT_EQ(text.str(), "PEM");

  // A symbolic link at the path is replaced; the file it pointed to stays as it was.
  std::string other = dir.at("other.txt");
  { std::ofstream(other) << "someone else's file"; }
  ::chmod(other.c_str(), 0644);
  std::string link = dir.at("link.pem");
  ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WritePemFile(link, "PEM").has_value());
  // lstat describes the entry itself, where stat would follow a link that was still there.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::stringstream kept;
  kept << std::ifstream(other).rdbuf();
  EXPECT_EQ(kept.str(), "someone else's file");
  // Nothing is left aside.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.at(""))) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so the names are sorted before the comparison. A
  // temporary file left behind would appear as an extra name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ca.pem", "link.pem", "other.txt"}));

  // The parent directory does not exist, so the write has to fail, and the message must name the
  // path.
  auto failed = WritePemFile(dir.at("missing/ca.pem"), "PEM");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("missing/ca.pem"), std::string::npos);
}

}  // namespace
}  // namespace emulator
