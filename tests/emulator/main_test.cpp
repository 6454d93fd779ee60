// The veyra-emulator program run as a process: its help, its address line, the CA file it
// writes, the client secret it takes from the environment, and its stop on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/emulator/emulator_fixture.h"
#include "tests/support/test_data.h"

namespace emulator::testing {
namespace {

// A child process; one still running when the test ends is killed.
struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
};

// The build names the program's path.
std::string Program() { return VEYRA_EMULATOR_PROGRAM; }

void Spawn(Child& child, const std::vector<std::string>& args,
           const std::vector<std::string>& env = {}) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    std::string program = Program();
    argv.push_back(program.data());
    // Ends with this test's process, should it die first.
    std::string parent = std::to_string(::getppid());
    for (const char* word : {"--parent", parent.c_str()}) argv.push_back(const_cast<char*>(word));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  child.pid = pid;
  child.out = pipe_fds[0];
}

// Reads the child's output up to a line feed (or its end), waiting at most 10 seconds.
std::string ReadLine(int fd) {
  std::string line;
  char c = 0;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

int Wait(Child& child) {
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  child.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EmulatorProgram, HelpAndBadOptions) {
  Child help;
  Spawn(help, {"--help"});
  std::string text = ReadAll(help.out);
  EXPECT_EQ(Wait(help), 0);
  EXPECT_TRUE(text.starts_with("Usage: veyra-emulator [options]\n")) << text;
  for (const char* flag :
       {"--port", "--ca-file", "--state", "--api-key", "--api-key-file", "--refresh-token",
        "--token-lifetime", "--http", "--import-token-key", "--fault", "--parent"}) {
    EXPECT_NE(text.find(flag), std::string::npos) << flag;
  }
  Child bad;
  Spawn(bad, {"--bogus"});
  EXPECT_EQ(Wait(bad), 2);
  Child missing;
  Spawn(missing, {"--port"});
  EXPECT_EQ(Wait(missing), 2);
  Child badFault;
  Spawn(badFault, {"--fault", "GET:/api/v2/keys:1:302"});
  EXPECT_EQ(Wait(badFault), 2);
  Child badParent;
  Spawn(badParent, {"--parent", "x"});
  EXPECT_EQ(Wait(badParent), 2);
  // A process that is not its parent: it would never be told that one ended.
  Child notParent;
  Spawn(notParent, {"--parent", "1"});
  EXPECT_EQ(Wait(notParent), 1);
  testsupport::TempDir dir{"emulator-main-test"};
  { std::ofstream(dir.at("empty")) << "\n\n"; }
  for (const std::string& file : {dir.at("absent"), dir.at("empty")}) {
    Child no_keys;
    Spawn(no_keys, {"--api-key-file", file});
    EXPECT_EQ(Wait(no_keys), 2) << file;
  }
  // The import tokens' key must be an RSA private key.
  { std::ofstream(dir.at("public.pem")) << testsupport::RsaPublicKeyPem(1024, 65537); }
  for (const std::string& file : {dir.at("absent"), dir.at("empty"), dir.at("public.pem")}) {
    Child no_key;
    Spawn(no_key, {"--import-token-key", file});
    EXPECT_EQ(Wait(no_key), 2) << file;
  }
}

TEST(EmulatorProgram, ApiKeysFromAFile) {
  testsupport::TempDir dir{"emulator-main-test"};
  { std::ofstream(dir.at("keys")) << "first-key\r\n\nsecond-key\n"; }
  Child child;
  Spawn(child, {"--ca-file", dir.at("ca.pem"), "--api-key-file", dir.at("keys"), "--quiet"});
  ASSERT_GT(child.pid, 0);
  std::string address = ReadLine(child.out);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(address, match, std::regex(R"(https://127\.0\.0\.1:(\d+))")))
      << address;
  httplib::SSLClient client("127.0.0.1", std::stoi(match[1]));
  client.set_ca_cert_path(dir.at("ca.pem").c_str());
  client.enable_server_certificate_verification(true);
  for (const char* key : {"first-key", "second-key", "third-key"}) {
    auto res = client.Post("/identity/token", {{"Accept", "application/json"}},
                           std::string("apikey=") + key + "&grant_type=" + kApiKeyGrant, kForm);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, std::string(key) == "third-key" ? 400 : 200) << key << res->body;
  }
  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(Wait(child), 0);
}

// Connections opened and left silent each hold only a thread of their own: a request that
// comes after them is answered at once rather than after their time-outs.
TEST_F(EmulatorTest, IdleConnectionsDoNotHoldUpOtherClients) {
  std::vector<int> idle;
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(emulator_->Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);
  }
  auto res =
      Client()->Post("/identity/token", {{"Accept", "application/json"}},
                     std::string("apikey=") + kApiKey + "&grant_type=" + kApiKeyGrant, kForm);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  // The reply came while the server still held every idle connection open: a server with a
  // fixed pool of threads answers only once it has closed idle ones at their time-outs.
  int closed = 0;
  for (int fd : idle) {
    pollfd p{fd, POLLIN, 0};
    closed += ::poll(&p, 1, 0) > 0 ? 1 : 0;
    ::close(fd);
  }
  EXPECT_EQ(closed, 0);
}

TEST(EmulatorProgram, ServesOnTheAddressItPrintsUntilSigterm) {
  testsupport::TempDir dir{"emulator-main-test"};
  Child child;
  Spawn(child, {"--ca-file", dir.at("ca.pem"), "--refresh-token", "seed", "--quiet"},
        {"VY_IAM_CLIENT_SECRET=s3"});
  ASSERT_GT(child.pid, 0);
  std::string address = ReadLine(child.out);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(address, match, std::regex(R"(https://127\.0\.0\.1:(\d+))")))
      << address;

  httplib::SSLClient client("127.0.0.1", std::stoi(match[1]));
  client.set_ca_cert_path(dir.at("ca.pem").c_str());
  client.enable_server_certificate_verification(true);
  // The connection stays open and idle after the reply, as a client's kept-alive one does.
  client.set_keep_alive(true);
  httplib::Headers auth = {{"Authorization", "Basic " + b64::EncodeStd("od:s3")}};
  auto res =
      client.Post("/identity/token", auth, "grant_type=refresh_token&refresh_token=seed", kForm);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200) << res->body;

  // The idle connection does not hold the stop until the library's keep-alive time (5 s)
  // runs out; the bound only catches a stop that waits for it.
  ::kill(child.pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 300 && ended == 0; ++i) {
    ended = ::waitpid(child.pid, &status, WNOHANG);
    if (ended == 0) ::usleep(10000);
  }
  ASSERT_EQ(ended, child.pid) << "still running 3 s after SIGTERM";
  child.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace emulator::testing
