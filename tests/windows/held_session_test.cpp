// veyra.exe while another Windows program holds the session file open for eight seconds (an
// editor, a backup, a virus scanner; hold-open.exe, a Windows program of the tests): Windows
// refuses to replace the file meanwhile, and the command saves the refreshed tokens once it is
// free, so the next command finds a refresh token the service still takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/windows/on_drive_z.h"

namespace {

class HeldSessionTest : public e2e::EndToEndTest {
 protected:
  void SetUp() override {
    const char* wine = std::getenv("VEYRA_WINE");
    const char* hold = std::getenv("VEYRA_WINDOWS_HOLD_OPEN");
    ASSERT_NE(wine, nullptr) << "VEYRA_WINE names the program that runs one under wine";
    ASSERT_NE(hold, nullptr) << "VEYRA_WINDOWS_HOLD_OPEN names hold-open.exe";
    wine_ = wine;
    hold_ = hold;
    e2e::EndToEndTest::SetUp();
  }
  void TearDown() override {
    if (holder_ != nullptr) ::pclose(holder_);
    e2e::EndToEndTest::TearDown();
  }

  // Starts holding `path` open for `seconds`; true once it is held.
  bool Hold(const std::string& path, int seconds) {
    const char* home = std::getenv("HOME");
    const std::string command = "HOME='" + std::string(home != nullptr ? home : "/") + "' '" +
                                wine_ + "' '" + hold_ + "' '" + windows_test::OnZ(path) + "' " +
                                std::to_string(seconds);
    holder_ = ::popen(command.c_str(), "r");
    char line[64];
    return holder_ != nullptr && std::fgets(line, sizeof line, holder_) != nullptr &&
           std::string(line).starts_with("held");
  }

  std::string wine_;
  std::string hold_;
  FILE* holder_ = nullptr;
};

TEST_F(HeldSessionTest, ASessionFileHeldOpenEightSecondsLosesNoSession) {
  const std::string before = SessionFile();
  ASSERT_TRUE(Hold(dir_.at("config/config.json"), 8));
  const std::string listed = "Retrieving keys...\n\nSUCCESS\n\nKey ID   Key Name   \n\n";
  auto first = Zorcloud({"vy", "list"});
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(first.out, listed);
  EXPECT_EQ(first.err, "");
  ::pclose(holder_);
  holder_ = nullptr;
  EXPECT_NE(SessionFile(), before) << "the refreshed tokens were saved";
  auto next = Zorcloud({"vy", "list"});
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(next.out, listed);
}

}  // namespace
