// A key service client pointed at a local HTTPS server whose CA the client trusts through
// SSL_CERT_FILE (in a fake environment, so nothing of the real one leaks in).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fakes/fake_environment.h"
#include "tests/support/https_server.h"
#include "veyra-client/client.h"

namespace vytest {

inline constexpr char kInstance[] = "6b6ad3b6-8a5c-4b8a-9d2a-3a3e8f0a1c2d";
inline constexpr char kBearer[] = "Bearer test-token";

/// A logger that keeps every Info call as one line.
struct CapturingLogger : vy::Logger {
  std::vector<std::string> lines;
  void Info(const std::vector<std::string>& values) override {
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) line += (i ? " " : "") + values[i];
    lines.push_back(line);
  }
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = server.Start();
    ASSERT_TRUE(started) << started.error().message;
    env.Set("SSL_CERT_FILE", server.CAFile());
  }

  void TearDown() override { server.Stop(); }

  /// The configuration the command layer uses, aimed at the local server.
  vy::ClientConfig Config() const {
    vy::ClientConfig config;
    config.BaseURL = server.BaseURL();
    config.Authorization = kBearer;
    config.InstanceID = kInstance;
    config.Verbose = 1;
    config.Timeout = 10;
    return config;
  }

  vy::API Client(const vy::ClientConfig& config) {
    auto api = vy::NewWithLogger(config, std::nullopt, logger);
    EXPECT_TRUE(api) << api.error().message;
    return api ? std::move(*api) : vy::API{};
  }

  vy::API Client() { return Client(Config()); }

  testsupport::HttpsServer server;
  sys::FakeEnvironment env;
  sys::ScopedEnvironment scoped{env};
  std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
  vy::Context ctx;
};

/// A reply with a status and a JSON body.
inline testsupport::Reply Answer(int status, std::string body) {
  testsupport::Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

/// A one-key collection reply.
inline std::string OneKey(const std::string& id, const std::string& name = "k") {
  return R"({"metadata":{"collectionType":"application/vnd.zor.kms.key+json","collectionTotal":1},)"
         R"("resources":[{"id":")" +
         id + R"(","name":")" + name + R"(","extractable":false}]})";
}

}  // namespace vytest
