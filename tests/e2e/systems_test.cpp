// The plugin on systems other than the one it was built on: one static program that needs
// nothing of the system but the kernel, the files a user's session lives in and the system's
// own settings (hosts, DNS, trust store), read the way each distribution lays them out, and never
// the system's OpenSSL configuration. The SystemsTest cases lay a system out in a private mount
// namespace (unshare -m), so they need the superuser: they skip themselves for anyone else,
// and fail on CI (which runs as root) instead.
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/machine_skip.h"

namespace e2e {
namespace {

const char kNotLoggedIn[] = "Not logged in to the Zor Cloud CLI. Use 'zorcloud login' to log in.\n";

// The hashed name OpenSSL looks a CA up by in a hashed folder (8 hexadecimal digits).
std::string SubjectHash(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!cert) return "unreadable";
  return fmt::format("{:08x}", X509_subject_name_hash(cert.get()));
}

// A path for the shell, in single quotes.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A DNS server that never answers: a UDP socket on port 53 of a loopback address that no
// other socket holds, picked at random (127.X.Y.Z outside 127.0.0.0/16), which reads nothing.
// It is closed with the object and never inherited by the processes the test starts.
class SilentNameServer {
 public:
  SilentNameServer() {
    std::random_device random;
    for (int attempt = 0; attempt < 64 && address_.empty(); ++attempt) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      const unsigned a = 1 + random() % 255, b = random() % 256, c = 1 + random() % 254;
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(53);
      at.sin_addr.s_addr = htonl((127u << 24) | (a << 16) | (b << 8) | c);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
        fd_ = fd;
        address_ = fmt::format("127.{}.{}.{}", a, b, c);
      } else {
        ::close(fd);
      }
    }
  }
  ~SilentNameServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  /// "127.X.Y.Z", or empty when no address could be had.
  const std::string& address() const { return address_; }
  /// The questions that arrived since the last call (each is read and dropped).
  int Questions() const {
    int count = 0;
    char datagram[512];
    while (fd_ >= 0 && ::recv(fd_, datagram, sizeof datagram, MSG_DONTWAIT) >= 0) ++count;
    return count;
  }

 private:
  int fd_ = -1;
  std::string address_;
};

class SystemsTest : public EndToEndTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) VEYRA_SKIP_OFF_CI("needs the superuser (private mount namespaces)");
    if (hosttest::Run({"/usr/bin/unshare", "-m", "/bin/true"}, {}).status != 0) {
      VEYRA_SKIP_OFF_CI("this system refuses a private mount namespace (unshare -m)");
    }
    EndToEndTest::SetUp();
  }

  /// Runs `argv` in a private mount namespace after the shell commands `setup` ran there, for
  /// at most `limit`.
  hosttest::Ran InNamespace(const std::string& setup, const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env,
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::vector<std::string> wrapped = {"/usr/bin/unshare",
                                        "-m",
                                        "--",
                                        "/bin/sh",
                                        "-c",
                                        "set -e\n" + setup + "\nexec \"$@\"",
                                        "sh"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return hosttest::Run(wrapped, env, "", limit);
  }

  /// The commands that lay `files` (relative path -> contents; a value starting with "->" makes
  /// a symbolic link to the rest) over /etc with an overlay.
  std::string OverEtc(const std::map<std::string, std::string>& files) {
    const std::string upper = dir_.at("etc-upper"), work = dir_.at("etc-work");
    std::filesystem::remove_all(upper);
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(upper);
    std::filesystem::create_directories(work);
    for (const auto& [path, contents] : files) {
      const std::filesystem::path at = upper + "/" + path;
      std::filesystem::create_directories(at.parent_path());
      if (contents.starts_with("->")) {
        std::filesystem::create_symlink(contents.substr(2), at);
      } else {
        hosttest::WriteFile(at.string(), contents, 0644);
      }
    }
    return "mount -t overlay overlay -o lowerdir=/etc,upperdir=" + upper + ",workdir=" + work +
           " /etc";
  }

  /// The test's environment with `changes` (an empty value removes the variable).
  std::map<std::string, std::string> Env(const std::map<std::string, std::string>& changes) {
    auto env = env_;
    env["ZORCLOUD_CLI"] = "zorcloud";
    for (const auto& [name, value] : changes) {
      if (value.empty()) {
        env.erase(name);
      } else {
        env[name] = value;
      }
    }
    return env;
  }

  /// The port of the emulator's address.
  std::string Port() const {
    const std::string& address = emulator_->address();
    return address.substr(address.rfind(':') + 1);
  }

  std::string ListOutput() const {
    return "Retrieving keys...\n\nSUCCESS\n\n" + Table({{"Key ID", "Key Name"}}) + "\n";
  }
};

// A root that holds the plugin, the case's folder, /dev/null and a hosts file, nothing else: no
// C library, no loader, no name-service configuration, no trust store, no OpenSSL
// configuration. The plugin prints its metadata as it does outside, and lists keys through a
// name the hosts file gives; with HOME unset it finds the user's home in /etc/passwd, and with
// the user missing from that file it has no home and no session.
TEST_F(SystemsTest, AnEmptyRootHoldsEnough) {
  if (!VEYRA_STATIC_PLUGIN) GTEST_SKIP() << "the plugin of this tree needs the system's C library";
  const std::string root = dir_.at("root");
  std::filesystem::create_directories(root + "/etc");
  std::filesystem::create_directories(root + "/dev");
  std::filesystem::create_directories(root + dir_.path());
  std::filesystem::copy_file(hosttest::Built("veyra"), root + "/veyra");
  hosttest::WriteFile(root + "/dev/null", "");
  hosttest::WriteFile(root + "/etc/hosts", "127.0.0.1 localhost\n", 0644);
  const std::string setup = "mount --bind " + Quoted(dir_.path()) + " " +
                            Quoted(root + dir_.path()) + "\nmount --bind /dev/null " +
                            Quoted(root + "/dev/null");
  auto inside = [&](std::vector<std::string> words, const std::map<std::string, std::string>& env) {
    words.insert(words.begin(), {"/usr/sbin/chroot", root, "/veyra"});
    return InNamespace(setup, words, env);
  };

  const auto outside = hosttest::Run({hosttest::Built("veyra"), "SendMetadata"}, Env({}));
  ASSERT_EQ(outside.status, 0) << outside.err;
  const auto metadata = inside({"SendMetadata"}, Env({}));
  EXPECT_EQ(metadata.status, 0) << metadata.err;
  EXPECT_EQ(metadata.out, outside.out);
  EXPECT_EQ(metadata.err, "");

  const auto list =
      inside({"vy", "list"}, Env({{"VY_PRIVATE_ADDR", "https://localhost:" + Port()}}));
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, ListOutput());

  // The host's configuration under the home the user list gives.
  const std::string home = "/home/from-passwd";
  std::filesystem::create_directories(root + home);
  std::filesystem::copy(dir_.at("config"), root + home + "/.zorcloud",
                        std::filesystem::copy_options::recursive);
  const std::map<std::string, std::string> no_home = {{"HOME", ""}, {"ZORCLOUD_CONFIG_HOME", ""}};
  const std::string others = "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
  hosttest::WriteFile(root + "/etc/passwd", others + "root:x:0:0:root:" + home + ":/bin/sh\n",
                      0644);
  const auto listed = inside({"vy", "list"}, Env(no_home));
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, ListOutput());
  hosttest::WriteFile(root + "/etc/passwd", others, 0644);
  const auto homeless = inside({"vy", "list"}, Env(no_home));
  EXPECT_EQ(homeless.status, 1);
  EXPECT_EQ(homeless.out, kNotLoggedIn);
}

// With HOME unset and no line for the user in /etc/passwd (a user only a directory service
// knows), the configuration directory would be the working directory's. In a folder everybody
// may write to, one that another user put there (with a session of theirs, naming their token
// service) or that others may write to is refused; one of the user's own alone is used.
TEST_F(SystemsTest, AConfigurationDirectoryNoHomeGaveMustBeTheUsersOwn) {
  const std::string shared = dir_.at("shared");
  std::filesystem::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string planted = shared + "/.zorcloud";
  const std::string refused =
      "configuration error: the configuration directory .zorcloud is refused: no home directory "
      "was found, and in the working directory it belongs to another user or others may write "
      "to it. Set HOME or ZORCLOUD_CONFIG_HOME.\n";
  const std::string setup =
      OverEtc({{"passwd", "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"}}) + "\ncd " +
      Quoted(shared);
  struct Case {
    const char* name;
    unsigned owner, mode;
    bool used;
  } cases[] = {
      {"another user's", hosttest::kUnprivilegedID, 0700, false},
      {"others may write to it", 0, 0777, false},
      {"its group may write to it", 0, 0770, false},
      {"the user's own", 0, 0700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(planted);
    std::filesystem::copy(dir_.at("config"), planted, std::filesystem::copy_options::recursive);
    ASSERT_EQ(::chown(planted.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(planted.c_str(), c.mode), 0);
    const auto ran = InNamespace(setup, {hosttest::Built("veyra"), "vy", "list"},
                                 Env({{"HOME", ""}, {"ZORCLOUD_CONFIG_HOME", ""}}));
    EXPECT_EQ(ran.status, c.used ? 0 : 1);
    EXPECT_EQ(ran.out, c.used ? ListOutput() : "");
    EXPECT_EQ(ran.err, c.used ? "" : refused);
  }
}

// The trust store where Fedora/RHEL and openSUSE/SLES keep it: one bundle, and /etc/ssl/certs
// without hashed names (on Fedora a link to the bundle's folder, on openSUSE a link to a folder
// elsewhere, absent here). A server whose CA is in the bundle is verified; with a bundle of
// other CAs (the machine's own public ones) it is refused. Where /etc/ssl/certs holds hashed
// names (Debian) the folder is the store, not the bundle beside it: the CA under its hashed
// name alone is enough.
TEST_F(SystemsTest, TheTrustStoresOfTheDistributions) {
  const std::string ca = hosttest::ReadFile(emulator_->caFile());
  const std::string others = hosttest::ReadFile("/etc/ssl/certs/ca-certificates.crt");
  ASSERT_NE(others, "<missing>");
  struct Layout {
    const char* name;
    std::map<std::string, std::string> trusted;
    std::map<std::string, std::string> refused;
  };
  const Layout layouts[] = {
      {"Fedora",
       {{"pki/tls/certs/ca-bundle.crt", ca}, {"ssl/certs", "->../pki/tls/certs"}},
       {{"pki/tls/certs/ca-bundle.crt", others}, {"ssl/certs", "->../pki/tls/certs"}}},
      {"openSUSE",
       {{"ssl/ca-bundle.pem", ca}, {"ssl/certs", "->/var/lib/ca-certificates/pem"}},
       {{"ssl/ca-bundle.pem", others}, {"ssl/certs", "->/var/lib/ca-certificates/pem"}}},
      {"Debian", {{"ssl/certs/" + SubjectHash(ca) + ".0", ca}}, {}},
  };
  // The token exchange (at the first use of the token service) shows the refusal.
  const std::string refused = "FAILED\n\nPost \"" + emulator_->address() +
                              "/identity/token\": SSL certificate problem: unable to get local "
                              "issuer certificate\n\n";
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    for (const bool trusted : {true, false}) {
      const std::string setup = OverEtc(trusted ? layout.trusted : layout.refused);
      const auto ran = InNamespace(
          setup,
          trusted ? std::vector<std::string>{zorcloud_, "vy", "list"}
                  : std::vector<std::string>{zorcloud_, "vy", "unwrap", "id", "Y2lwaGVy"},
          Env({{"SSL_CERT_FILE", ""}}));
      EXPECT_EQ(ran.status, trusted ? 0 : 1) << ran.err;
      EXPECT_EQ(ran.out, trusted ? ListOutput() : refused);
    }
  }
}

// nsswitch.conf lines that name modules this system does not have (and that a static program
// could not load anyway): the name in /etc/hosts still resolves.
TEST_F(SystemsTest, ModulesInNsswitchConfThatDoNotExist) {
  const std::string name = "keys.veyra-e2e.test";
  for (const char* hosts : {"files myhostname resolve [!UNAVAIL=return] dns",
                            "files mdns4_minimal [NOTFOUND=return] dns", "files ldap dns"}) {
    SCOPED_TRACE(hosts);
    const std::string setup =
        OverEtc({{"nsswitch.conf", std::string("passwd: files ldap\nhosts: ") + hosts + "\n"},
                 {"hosts", "127.0.0.1 localhost\n127.0.0.1 " + name + "\n"}});
    // The certificate names 127.0.0.1 and localhost, not this name: the key service is not
    // verified here (the token service, at 127.0.0.1, is).
    const auto ran = InNamespace(
        setup, {zorcloud_, "vy", "list"},
        Env({{"VY_PRIVATE_ADDR", "https://" + name + ":" + Port()}, {"VY_SKIP_VERIFY", "true"}}));
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, ListOutput());
  }
}

// A DNS server that never answers (named by resolv.conf): the lookup ends at the time limit
// like any other part of an exchange, for the token service and the key service alike. The
// limit is three seconds (the key service's case first refreshes the token with the emulator,
// which must fit in it on a loaded machine and under an emulated processor); a lookup that
// waited longer than the run's 20 s would fail here, not hang.
TEST_F(SystemsTest, AStalledNameLookupEndsAtTheTimeLimit) {
  const SilentNameServer dns;
  ASSERT_NE(dns.address(), "") << "no free loopback address for a DNS server";
  const std::string setup = OverEtc({{"resolv.conf", "nameserver " + dns.address() + "\n"},
                                     {"nsswitch.conf", "hosts: files dns\n"},
                                     {"hosts", "127.0.0.1 localhost\n"}});
  const std::string deadline =
      "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::map<std::string, std::string> env;
    std::string out;
  };
  const Case cases[] = {
      {"token service",
       {"vy", "unwrap", "id", "Y2lwaGVy"},
       {{"IAM_ENDPOINT", "https://token.stall.test"}},
       "FAILED\n\nPost \"https://token.stall.test/identity/token\": " + deadline + "\n\n"},
      {"key service",
       {"vy", "list"},
       {{"VY_PRIVATE_ADDR", "https://keys.stall.test"}},
       "Retrieving keys...\n\nFAILED\n\nGet "
       "\"https://keys.stall.test/api/v2/keys?limit=200&offset=0\": " +
           deadline + "\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = Env(c.env);
    env["ZORCLOUD_HTTP_TIMEOUT"] = "3";
    std::vector<std::string> argv = {zorcloud_};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const auto ran = InNamespace(setup, argv, env, std::chrono::seconds(20));
    EXPECT_EQ(ran.status, 1) << "(-1: still running after 20 s) " << ran.err;
    EXPECT_EQ(ran.out, c.out);
  }
}

// The order of "hosts:" is followed: with the hosts file alone, a name it does not give is
// reported at once, and the DNS server, which would never answer, is not asked.
TEST_F(SystemsTest, TheNameServiceOrderIsFollowed) {
  const SilentNameServer dns;
  ASSERT_NE(dns.address(), "") << "no free loopback address for a DNS server";
  const std::string name = "keys.stall.test";
  const std::string setup = OverEtc({{"resolv.conf", "nameserver " + dns.address() + "\n"},
                                     {"nsswitch.conf", "hosts: files\n"},
                                     {"hosts", "127.0.0.1 localhost\n"}});
  // A limit far beyond what the answer takes: a DNS question would wait it out.
  auto env = Env({{"VY_PRIVATE_ADDR", "https://" + name}});
  env["ZORCLOUD_HTTP_TIMEOUT"] = "5";
  const auto ran =
      InNamespace(setup, {zorcloud_, "vy", "list"}, env, std::chrono::seconds(20));
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(ran.out, "Retrieving keys...\n\nFAILED\n\nGet \"https://" + name +
                         "/api/v2/keys?limit=200&offset=0\": Could not resolve host: " + name +
                         "\n\n");
}

// A DNS server that never answers (it only counts what it gets) and the system's resolver
// settings, read as the C library reads them: resolv.conf's "options timeout:1 attempts:2" end
// the lookup after those tries, long before the time limit; after "files [NOTFOUND=return]" in
// nsswitch.conf a name the hosts file does not hold is not asked of DNS at all.
TEST_F(SystemsTest, TheResolverFollowsTheSystemsSettings) {
  SilentNameServer dns;
  ASSERT_NE(dns.address(), "") << "no free loopback address for a DNS server";
  const std::string server = "nameserver " + dns.address() + "\n";
  struct Case {
    const char* name;
    std::string resolv_conf;
    const char* hosts;
    bool asks_dns;
  };
  const Case cases[] = {
      {"timeout and attempts", server + "options timeout:1 attempts:2\n", "files dns", true},
      {"NOTFOUND=return", server, "files [NOTFOUND=return] dns", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string setup = OverEtc({{"resolv.conf", c.resolv_conf},
                                       {"nsswitch.conf", std::string("hosts: ") + c.hosts + "\n"},
                                       {"hosts", "127.0.0.1 localhost\n"}});
    auto env = Env({{"IAM_ENDPOINT", "https://token.stall.test"}});
    env["ZORCLOUD_HTTP_TIMEOUT"] = "20";
    const auto ran = InNamespace(setup, {zorcloud_, "vy", "unwrap", "id", "Y2lwaGVy"}, env);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out,
              "FAILED\n\nPost \"https://token.stall.test/identity/token\": Could not resolve host: "
              "token.stall.test\n\n");
    EXPECT_EQ(dns.Questions() > 0, c.asks_dns);
  }
}

// A name that neither the hosts file nor a DNS server gives: the lookup fails at once with the
// usual text, whether DNS is not in the order at all or its server cannot be reached.
TEST_F(SystemsTest, ANameNobodyKnowsIsReportedAsUnresolved) {
  const std::string name = "keys.absent.test";
  const std::string out = "Retrieving keys...\n\nFAILED\n\nGet \"https://" + name +
                          "/api/v2/keys?limit=200&offset=0\": Could not resolve host: " + name +
                          "\n\n";
  for (const char* hosts : {"files", "files dns"}) {
    SCOPED_TRACE(hosts);
    const std::string setup = OverEtc({{"resolv.conf", "nameserver 127.0.0.78\n"},
                                       {"nsswitch.conf", std::string("hosts: ") + hosts + "\n"},
                                       {"hosts", "127.0.0.1 localhost\n"}});
    const auto ran = InNamespace(setup, {zorcloud_, "vy", "list"},
                                 Env({{"VY_PRIVATE_ADDR", "https://" + name}}));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, out);
  }
}

// The plugin in a Debian 11 root (its C library 2.31, older than the one it was built with),
// made once per user cache by scripts/debian-root: its metadata as outside, and a key list.
TEST_F(SystemsTest, ADebian11Root) {
  if (!VEYRA_STATIC_PLUGIN) GTEST_SKIP() << "the plugin of this tree needs the system's C library";
  // The script finds its cache as the build's scripts do: from the test's own environment.
  // debootstrap lives in /usr/sbin, which is on the superuser's search path.
  std::map<std::string, std::string> cache = {
      {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}};
  for (const char* name : {"HOME", "XDG_CACHE_HOME", "VEYRA_DEPS_CACHE"}) {
    if (const char* value = std::getenv(name)) cache[name] = value;
  }
  const auto made =
      hosttest::Run({"/bin/bash", VEYRA_SOURCE_DIR "/scripts/debian-root", "bullseye"}, cache, "",
                    std::chrono::minutes(20));
  if (made.status != 0) VEYRA_SKIP_OFF_CI("no Debian 11 root: " + made.err);
  const std::string root = made.out.substr(0, made.out.find('\n'));
  ASSERT_TRUE(std::filesystem::exists(root + "/usr/lib/x86_64-linux-gnu/libc-2.31.so"))
      << "not a root with the C library 2.31: " << root;
  const std::string setup =
      "mount -t tmpfs tmpfs " + Quoted(root + "/mnt") + "\ncp " + Quoted(hosttest::Built("veyra")) +
      " " + Quoted(root + "/mnt/") + "\nmkdir -p " + Quoted(root + "/mnt" + dir_.path()) +
      "\nmount --bind " + Quoted(dir_.path()) + " " + Quoted(root + "/mnt" + dir_.path());
  // The case's folder is at the same path inside, under /mnt.
  auto env = Env({});
  for (const char* name : {"HOME", "ZORCLOUD_CONFIG_HOME", "SSL_CERT_FILE"}) {
    env[name] = "/mnt" + env[name];
  }
  const auto outside = hosttest::Run({hosttest::Built("veyra"), "SendMetadata"}, Env({}));
  const auto metadata =
      InNamespace(setup, {"/usr/sbin/chroot", root, "/mnt/veyra", "SendMetadata"}, env);
  EXPECT_EQ(metadata.status, 0) << metadata.err;
  EXPECT_EQ(metadata.out, outside.out);
  const auto list = InNamespace(setup, {"/usr/sbin/chroot", root, "/mnt/veyra", "vy", "list"}, env);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, ListOutput());
}

// An OpenSSL configuration that the system's OpenSSL would read (OPENSSL_CONF names it; the
// default one is found the same way) and that no other OpenSSL could follow: it asks for a
// provider module that does not exist. The plugin's OpenSSL never reads one.
TEST_F(EndToEndTest, TheSystemsOpenSslConfigurationIsNeverRead) {
  const std::string conf = dir_.at("openssl.cnf");
  hosttest::WriteFile(conf,
                      "openssl_conf = init\n[init]\nproviders = providers\n"
                      "[providers]\nelsewhere = elsewhere\n"
                      "[elsewhere]\nmodule = /nonexistent/elsewhere.so\nactivate = 1\n");
  const std::string root = CreateKey("root");
  ASSERT_NE(root, "");
  const auto list = Zorcloud({"vy", "list"}, {{"OPENSSL_CONF", conf}});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "Retrieving keys...\n\nSUCCESS\n\n" +
                          Table({{"Key ID", "Key Name"}, {root, "root"}}) + "\n");
}

}  // namespace
}  // namespace e2e
