// The built programs as a user runs them: a veyra-emulator process of its own on a free port
// of 127.0.0.1, a private host configuration home, a login through the zorcloud stand-in and
// the plugin installed by it; each test then drives `zorcloud vy ...` and reads what it prints.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "framework/common/gojson/gojson.h"
#include "tests/host/run_process.h"

namespace e2e {

inline constexpr char kApiKey[] = "e2e-api-key";
inline constexpr char kInstance[] = "2c9d4f1e-7a3b-4e6d-8f0a-1b2c3d4e5f60";

/// The table printer's layout with colours off: every column but the last padded to its
/// widest cell, three spaces after every cell.
inline std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      out += row[i];
      if (i + 1 < widths.size()) out += std::string(widths[i] - row[i].size(), ' ');
      out += "   ";
    }
    out += "\n";
  }
  return out;
}

/// Cell `column` of table line `line` (0 is the header), cells being separated by 3 or more
/// spaces; empty when absent.
inline std::string Cell(const std::string& text, std::size_t line, std::size_t column) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < line && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  std::string row = text.substr(start, text.find('\n', start) - start);
  static const std::regex separator(" {3,}");
  std::vector<std::string> cells(std::sregex_token_iterator(row.begin(), row.end(), separator, -1),
                                 std::sregex_token_iterator());
  return column < cells.size() ? cells[column] : "";
}

/// The plugin the tests install: the one built here, or the program VEYRA_E2E_PLUGIN names (make
/// test-windows gives the Windows plugin started under wine).
inline std::string PluginUnderTest() {
  const char* other = std::getenv("VEYRA_E2E_PLUGIN");
  return other != nullptr && *other != '\0' ? std::string(other) : hosttest::Built("veyra");
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  /// Starts the emulator with extra options, logs in and installs the plugin.
  void Start(const std::vector<std::string>& emulatorArgs) {
    std::vector<std::string> args = {"--api-key", kApiKey};
    args.insert(args.end(), emulatorArgs.begin(), emulatorArgs.end());
    emulator_ = std::make_unique<hosttest::EmulatorProcess>(dir_.path(), args);
    ASSERT_TRUE(emulator_->ok()) << "veyra-emulator did not start";
    env_ = {{"HOME", dir_.at("home")},
            {"ZORCLOUD_CONFIG_HOME", dir_.at("config")},
            {"SSL_CERT_FILE", emulator_->caFile()},
            {"VY_PRIVATE_ADDR", emulator_->address()},
            {"VY_INSTANCE_ID", kInstance},
            {"ZORCLOUD_COLOR", "false"}};
    auto login = Zorcloud({"login", "--endpoint", emulator_->address(), "--apikey", kApiKey});
    ASSERT_EQ(login.status, 0) << login.err;
    auto install = Zorcloud({"plugin", "install", PluginUnderTest()});
    ASSERT_EQ(install.status, 0) << install.err;
  }

  /// Runs the built zorcloud with the test's environment, changed by `changes` (an empty
  /// value removes the variable).
  hosttest::Ran Zorcloud(std::vector<std::string> args,
                         const std::map<std::string, std::string>& changes = {}) {
    auto env = env_;
    for (const auto& [name, value] : changes) {
      if (value.empty()) {
        env.erase(name);
      } else {
        env[name] = value;
      }
    }
    args.insert(args.begin(), zorcloud_);
    return unprivileged_ ? hosttest::RunWithoutPrivileges(args, env) : hosttest::Run(args, env);
  }

  /// From here on, runs zorcloud as hosttest::RunWithoutPrivileges does, so that permission
  /// bits bind for a superuser's test too: the test's directory (its configuration, the
  /// installed plugin, the trusted CA) and a copy of zorcloud in it become the unprivileged
  /// user's, as a user's own files are.
  void RunWithoutPrivileges() {
    unprivileged_ = true;
    if (::geteuid() != 0) return;
    const std::string copy = dir_.at("bin/zorcloud");
    std::filesystem::create_directories(dir_.at("bin"));
    std::filesystem::copy_file(zorcloud_, copy);
    zorcloud_ = copy;
    for (auto it = std::filesystem::recursive_directory_iterator(dir_.path());
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      (void)::lchown(it->path().c_str(), hosttest::kUnprivilegedID, hosttest::kUnprivilegedID);
    }
    (void)::chown(dir_.path().c_str(), hosttest::kUnprivilegedID, hosttest::kUnprivilegedID);
  }

  /// `zorcloud vy WORDS...`, expecting success; returns standard output.
  std::string Vy(std::vector<std::string> words) {
    words.insert(words.begin(), "vy");
    auto ran = Zorcloud(words);
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    return ran.out;
  }

  /// Creates a key through the plugin and returns its ID.
  std::string CreateKey(const std::string& name, std::vector<std::string> options = {}) {
    std::vector<std::string> words = {"create", name, "--output", "json"};
    words.insert(words.end(), options.begin(), options.end());
    auto key = gojson::Parse(Vy(words));
    return key && key->contains("id") ? (*key)["id"].get<std::string>() : "";
  }

  /// The host configuration file as it is now.
  std::string SessionFile() const { return hosttest::ReadFile(dir_.at("config/config.json")); }
  /// A text member of the host configuration file.
  std::string Stored(const char* key) const {
    auto parsed = gojson::Parse(SessionFile());
    return parsed && parsed->contains(key) ? (*parsed)[key].get<std::string>() : "<absent>";
  }

  hosttest::TempDir dir_;
  std::string zorcloud_ = hosttest::Built("host/zorcloud");
  bool unprivileged_ = false;
  std::unique_ptr<hosttest::EmulatorProcess> emulator_;
  std::map<std::string, std::string> env_;
};

}  // namespace e2e
