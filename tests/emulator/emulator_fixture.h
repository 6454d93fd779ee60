// An emulator running in-process on a free port of 127.0.0.1, reached through httplib's
// HTTPS client that verifies the server against the CA the emulator made, with a clock the
// test can move forward.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "emulator/crypto.h"
#include "emulator/server.h"
#include "framework/common/base64.h"
#include "framework/common/file_helpers/file_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace emulator::testing {

inline constexpr char kApiKey[] = "test-api-key";
inline constexpr char kInstance[] = "0f5a3b8e-9c1d-4e2f-8a7b-6c5d4e3f2a1b";
inline constexpr char kKeyType[] = "application/vnd.zor.kms.key+json";
inline constexpr char kForm[] = "application/x-www-form-urlencoded";
inline constexpr char kApiKeyGrant[] = "urn%3Azor%3Aparams%3Aoauth%3Agrant-type%3Aapikey";

/// The import tokens' key pair of the test emulators, read once (see ImportTokenKeyFile).
inline veyra::Result<RsaKeyPair> TestImportTokenKeys() {
  static const veyra::Result<RsaKeyPair> keys = [] {
    auto text = file_helpers::ReadFile(testsupport::ImportTokenKeyFile());
    return text ? RsaKeyPairFromPem(*text)
                : veyra::Result<RsaKeyPair>(std::unexpected(text.error()));
  }();
  return keys;
}

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { StartEmulator(DefaultOptions()); }
  void TearDown() override { emulator_.reset(); }

  Options DefaultOptions() {
    Options options;
    options.ca_file = dir_.at("ca.pem");
    options.api_keys = {kApiKey};
    options.clock = [this] { return Clock::now() + std::chrono::seconds(clock_offset_.load()); };
    options.import_token_keys = TestImportTokenKeys;
    return options;
  }

  void StartEmulator(Options options) {
    emulator_.reset();
    auto started = Emulator::Start(std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error().message;
    emulator_ = std::move(*started);
  }

  /// Moves the emulator's clock forward.
  void Advance(std::chrono::seconds by) { clock_offset_ += by.count(); }

  /// A client that trusts only the emulator's CA and checks the host name.
  std::unique_ptr<httplib::SSLClient> Client() {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", emulator_->Port());
    client->set_ca_cert_path(dir_.at("ca.pem").c_str());
    client->enable_server_certificate_verification(true);
    // Limits that only catch a hang: making an import token's key pair can take long on a
    // loaded machine, and a reply that came late is no failure.
    client->set_connection_timeout(60);
    client->set_read_timeout(120);
    client->set_write_timeout(60);
    return client;
  }

  /// POST /identity/token with a form body (already encoded), as the plugin sends it.
  httplib::Result TokenRequest(const std::string& form, const std::string& basic_auth = "od:od") {
    httplib::Headers headers = {{"Accept", "application/json"}};
    if (!basic_auth.empty()) {
      headers.emplace("Authorization", "Basic " + b64::EncodeStd(basic_auth));
    }
    return Client()->Post("/identity/token", headers, form, kForm);
  }

  /// The reply of the API-key grant, as the key service client asks for it.
  nlohmann::json ApiKeyGrant() {
    auto res =
        Client()->Post("/identity/token", {{"Accept", "application/json"}},
                       std::string("apikey=") + kApiKey + "&grant_type=" + kApiKeyGrant, kForm);
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : httplib::to_string(res.error()));
    return res ? nlohmann::json::parse(res->body) : nlohmann::json();
  }

  std::string AccessToken() {
    if (token_.empty()) token_ = ApiKeyGrant()["access_token"].get<std::string>();
    return token_;
  }

  httplib::Headers ServiceHeaders(const std::string& instance = kInstance) {
    return {{"Authorization", "Bearer " + AccessToken()},
            {"ondrela-instance", instance},
            {"accept", "application/vnd.zor.collection+json"}};
  }

  httplib::Result Get(const std::string& path, const std::string& instance = kInstance) {
    return Client()->Get(path, ServiceHeaders(instance));
  }
  httplib::Result Post(const std::string& path, const nlohmann::json& body,
                       const std::string& instance = kInstance) {
    return Client()->Post(path, ServiceHeaders(instance), body.dump(), "application/json");
  }
  httplib::Result Put(const std::string& path, const nlohmann::json& body,
                      httplib::Headers extra = {}) {
    auto headers = ServiceHeaders();
    headers.insert(extra.begin(), extra.end());
    return Client()->Put(path, headers, body.dump(), "application/json");
  }
  httplib::Result Delete(const std::string& path, const std::string& prefer) {
    auto headers = ServiceHeaders();
    headers.emplace("Prefer", prefer);
    return Client()->Delete(path, headers);
  }

  /// A key collection request body with one key, as the plugin builds it.
  static nlohmann::ordered_json KeyBody(nlohmann::ordered_json key) {
    return {{"metadata", {{"collectionType", kKeyType}, {"collectionTotal", 1}}},
            {"resources", nlohmann::ordered_json::array({key})}};
  }

  /// Creates a key and gives its ID.
  std::string CreateKey(const std::string& name, bool extractable,
                        const std::string& payload = "") {
    nlohmann::ordered_json key = {{"name", name}, {"type", kKeyType}, {"extractable", extractable}};
    if (!payload.empty()) key["payload"] = payload;
    auto res = Post("/api/v2/keys", KeyBody(key));
    EXPECT_TRUE(res && res->status == 201) << (res ? res->body : httplib::to_string(res.error()));
    return res ? nlohmann::json::parse(res->body)["resources"][0]["id"].get<std::string>() : "";
  }

  /// The key service's error body for that message.
  static std::string ErrorBody(const std::string& message) {
    return R"({"metadata":{"collectionType":"application/vnd.zor.error+json","collectionTotal":1},)"
           R"("resources":[{"errorMsg":")" +
           message + R"("}]})";
  }

  testsupport::TempDir dir_{"emulator-test"};
  std::atomic<long long> clock_offset_{0};
  std::unique_ptr<Emulator> emulator_;
  std::string token_;
};

/// Expects a reply with that status and exactly that body.
#define EXPECT_REPLY(result, status_code, body_text)   \
  do {                                                 \
    auto&& r_ = (result);                              \
    ASSERT_TRUE(r_) << httplib::to_string(r_.error()); \
    EXPECT_EQ(r_->status, status_code) << r_->body;    \
    EXPECT_EQ(r_->body, body_text);                    \
  } while (0)

}  // namespace emulator::testing
