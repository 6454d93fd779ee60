// The protection of the host's files on Windows, where access lists stand for permission bits:
// built for Windows alone (the configuration tests' CMakeLists.txt).
// windows.h first: sddl.h needs its types.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/ondrela/configuration/core_config/repository.h"
#include "framework/ondrela/configuration/session_lock.h"
#include "tests/framework/ondrela/configuration/temp_home.h"

namespace {

using testing_home::TempHome;

std::wstring Wide(const std::string& text) { return std::filesystem::path(text).wstring(); }

// The path's owner and access list in SDDL, "<unreadable>" when they cannot be read.
std::string Sddl(const std::string& path) {
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  ::GetFileSecurityW(Wide(path).c_str(), what, nullptr, 0, &size);
  std::vector<unsigned char> descriptor(size);
  LPWSTR text = nullptr;
  if (size == 0 || !::GetFileSecurityW(Wide(path).c_str(), what, descriptor.data(), size, &size) ||
      !::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                              what, &text, nullptr)) {
    return "<unreadable>";
  }
  std::string out = std::filesystem::path(text).string();
  ::LocalFree(text);
  return out;
}

// Gives the path the access list of `sddl` ("D:..."); "USER" in it stands for the user's SID.
bool SetAccess(const std::string& path, std::string sddl) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  LPWSTR sid = nullptr;
  const bool read =
      size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid);
  ::CloseHandle(token);
  if (!read) return false;
  const std::string user_sid = std::filesystem::path(sid).string();
  ::LocalFree(sid);
  for (std::size_t at; (at = sddl.find("USER")) != std::string::npos;) {
    sddl.replace(at, 4, user_sid);
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(sddl).c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return false;
  }
  const bool set =
      ::SetFileSecurityW(Wide(path).c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
  ::LocalFree(descriptor);
  return set;
}

struct ProtectedSession {
  TempHome home;
  std::vector<std::string> errors;
  std::unique_ptr<core_config::ReadWriter> config =
      core_config::NewCoreConfig([this](const veyra::Error& e) { errors.push_back(e.message); });
  std::string HostFile() const { return home.at(".ondrela/config.json"); }
};

// Who the access list of an SDDL text lets in: each allowing entry's trustee, in order.
std::string AllowedTrustees(const std::string& sddl) {
  std::string out;
  for (std::size_t at = sddl.find("(A;"); at != std::string::npos; at = sddl.find("(A;", at + 1)) {
    const std::size_t end = sddl.find(')', at);
    const std::size_t last = sddl.rfind(';', end);
    out += (out.empty() ? "" : " ") + sddl.substr(last + 1, end - last - 1);
  }
  return out;
}

// The user's SID, from the owner of an SDDL text.
std::string Owner(const std::string& sddl) { return sddl.substr(2, sddl.find("D:") - 2); }

// Wine keeps no security descriptor of its own for a file: it shows one made from the file's
// permission bits (the owner's, and the others' as Everyone), so what it shows of a new file is
// the user and the system, or Everyone too. The protected mark (nothing inherited) is not kept.
TEST(WindowsProtectionTest, NewFilesAndFoldersLetInOnlyTheUserAndTheSystem) {
  ProtectedSession s;
  EXPECT_EQ(s.config->Locale(), "");
  ASSERT_TRUE(s.errors.empty());
  const std::string folder = Sddl(s.home.at(".ondrela"));
  const std::string user = Owner(folder);
  ASSERT_TRUE(user.starts_with("S-1-5-")) << folder;
  for (const std::string& path : {s.home.at(".ondrela"), s.HostFile()}) {
    const std::string sddl = Sddl(path);
    SCOPED_TRACE(path + ": " + sddl);
    EXPECT_EQ(Owner(sddl), user);
    const std::string trustees = AllowedTrustees(sddl);
    EXPECT_TRUE(trustees == user + " SY" || trustees == "SY " + user) << trustees;
  }
}

TEST(WindowsProtectionTest, AHostFileOthersCanReadIsTheUsersAloneOnceItHoldsTokens) {
  ProtectedSession s;
  TempHome::Write(s.HostFile(), "{}");
  ASSERT_TRUE(SetAccess(s.HostFile(), "D:(A;;FA;;;USER)(A;;FR;;;WD)"));
  ASSERT_NE(AllowedTrustees(Sddl(s.HostFile())).find("WD"), std::string::npos);
  s.config->SetIAMToken("Bearer abc");
  ASSERT_TRUE(s.errors.empty());
  EXPECT_EQ(TempHome::Read(s.HostFile()), "{\n  \"IAMToken\": \"Bearer abc\"\n}");
  const std::string after = Sddl(s.HostFile());
  EXPECT_EQ(AllowedTrustees(after).find("WD"), std::string::npos) << after;
}

// The session lock file made in a folder that others may use (made so by someone else before):
// the file gets the user's own access list, not the folder's, whose entries a new file would
// take by inheritance on Windows (and under wine, the folder's wider permission bits). The folder
// keeps its own list.
TEST(WindowsProtectionTest, ANewLockFileInAWiderFolderIsTheUsersAlone) {
  TempHome home;
  const std::string folder = home.at(".ondrela");
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(SetAccess(folder, "D:(A;OICI;FA;;;USER)(A;OICI;FA;;;WD)"));
  const std::string wide = Sddl(folder);
  ASSERT_NE(AllowedTrustees(wide).find("WD"), std::string::npos) << wide;
  {
    auto lock = configuration::LockSession(home.at(".ondrela/config.json"));
    ASSERT_TRUE(lock.has_value()) << lock.error().message;
    EXPECT_TRUE(lock->held());
  }
  const std::string lock_file = home.at(".ondrela/config.json.lock");
  ASSERT_TRUE(std::filesystem::exists(lock_file));
  const std::string sddl = Sddl(lock_file);
  SCOPED_TRACE(sddl);
  const std::string user = Owner(wide);
  EXPECT_EQ(Owner(sddl), user);
  const std::string trustees = AllowedTrustees(sddl);
  EXPECT_TRUE(trustees == user + " SY" || trustees == "SY " + user) << trustees;
  EXPECT_NE(AllowedTrustees(Sddl(folder)).find("WD"), std::string::npos)
      << "the folder's own list stays";
}

// Wine runs as the Linux user that started it, and the superuser reads every file whatever its
// access list says; so the refusal here is the other one Windows gives to a reader, a file that
// another program holds open without sharing it. The seam words both (access denied, 5, and the
// sharing violation, 32) as the permission error.
TEST(WindowsProtectionTest, AnUnreadableHostFileIsAPermissionErrorAndStaysAsItWas) {
  ProtectedSession s;
  const std::string before = "{\"IAMToken\": \"Bearer abc\"}";
  TempHome::Write(s.HostFile(), before);
  HANDLE held = ::CreateFileW(Wide(s.HostFile()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(s.config->IAMToken(), "");
  s.config->SetCloudName("zc");
  ::CloseHandle(held);
  ASSERT_FALSE(s.errors.empty());
  for (const std::string& error : s.errors) {
    EXPECT_EQ(error, "open " + TempHome::Named(s.HostFile()) + ": permission denied");
  }
  EXPECT_EQ(TempHome::Read(s.HostFile()), before);
}

// Windows does not replace a file that another program holds open (an editor, a backup, a virus
// scanner sharing it for reading and writing, not for deletion). A refresh token is good for one
// exchange, so the session saved under the session lock is tried again while the file is held,
// up to the time limit of an exchange; beyond it, the new session is kept beside the file and
// the next command takes it.
HANDLE HoldOpen(const std::string& path) {
  return ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(WindowsSessionSaveTest, AHostFileHeldOpenEightSecondsLosesNoSession) {
  ProtectedSession s;
  TempHome::Write(s.HostFile(), "{\"IAMRefreshToken\": \"spent\"}");
  ASSERT_EQ(s.config->IAMRefreshToken(), "spent");
  auto lock = configuration::LockSession(s.HostFile());
  ASSERT_TRUE(lock) << lock.error().message;
  HANDLE held = HoldOpen(s.HostFile());
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::seconds(8));
    ::CloseHandle(held);
  });
  s.config->SetIAMRefreshToken("fresh");
  release.join();
  EXPECT_EQ(s.errors, std::vector<std::string>{});
  EXPECT_EQ(TempHome::Read(s.HostFile()), "{\n  \"IAMRefreshToken\": \"fresh\"\n}");
  EXPECT_FALSE(std::filesystem::exists(s.HostFile() + ".pending"));
}

TEST(WindowsSessionSaveTest, BeyondTheTimeLimitTheNextCommandFindsTheTokens) {
  ProtectedSession s;
  s.home.env().Set("ZORCLOUD_HTTP_TIMEOUT", "1");
  const std::string before = "{\"IAMRefreshToken\": \"spent\"}";
  TempHome::Write(s.HostFile(), before);
  ASSERT_EQ(s.config->IAMRefreshToken(), "spent");
  const std::string named = TempHome::Named(s.HostFile());
  {
    auto lock = configuration::LockSession(s.HostFile());
    ASSERT_TRUE(lock);
    HANDLE held = HoldOpen(s.HostFile());
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    s.config->SetIAMRefreshToken("fresh");
    ::CloseHandle(held);
  }
  EXPECT_EQ(s.errors,
            std::vector<std::string>{"The session could not be saved: " + named +
                                     " is held open by another program (rename " + named +
                                     ": permission denied). The new tokens are kept in " + named +
                                     ".pending, which the next command takes once " + named +
                                     " is free."});
  EXPECT_EQ(TempHome::Read(s.HostFile()), before);
  ASSERT_TRUE(std::filesystem::exists(s.HostFile() + ".pending"));

  // The next command, under the lock, puts the kept session into place and reads it.
  std::vector<std::string> errors;
  auto next = core_config::NewCoreConfig([&](const veyra::Error& e) { errors.push_back(e.message); });
  EXPECT_EQ(next->IAMRefreshToken(), "spent");  // read before the lock, as a command does
  {
    auto lock = configuration::LockSession(s.HostFile());
    ASSERT_TRUE(lock);
    next->ReloadSession();
    EXPECT_EQ(next->IAMRefreshToken(), "fresh");
  }
  EXPECT_EQ(errors, std::vector<std::string>{});
  EXPECT_EQ(TempHome::Read(s.HostFile()), "{\n  \"IAMRefreshToken\": \"fresh\"\n}");
  EXPECT_FALSE(std::filesystem::exists(s.HostFile() + ".pending"));
}

// A kept session is dropped once the file has changed since it was kept (a login, another
// program's save): that change is the newer one.
TEST(WindowsSessionSaveTest, AKeptSessionGivesWayToALaterChange) {
  ProtectedSession s;
  s.home.env().Set("ZORCLOUD_HTTP_TIMEOUT", "1");
  TempHome::Write(s.HostFile(), "{\"IAMRefreshToken\": \"spent\"}");
  ASSERT_EQ(s.config->IAMRefreshToken(), "spent");
  {
    auto lock = configuration::LockSession(s.HostFile());
    ASSERT_TRUE(lock);
    HANDLE held = HoldOpen(s.HostFile());
    s.config->SetIAMRefreshToken("fresh");
    ::CloseHandle(held);
  }
  ASSERT_TRUE(std::filesystem::exists(s.HostFile() + ".pending"));
  const std::string login = "{\"IAMRefreshToken\": \"from a login\"}";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  TempHome::Write(s.HostFile(), login);
  auto next = core_config::NewCoreConfig([](const veyra::Error&) {});
  auto lock = configuration::LockSession(s.HostFile());
  ASSERT_TRUE(lock);
  next->ReloadSession();
  EXPECT_EQ(next->IAMRefreshToken(), "from a login");
  EXPECT_EQ(TempHome::Read(s.HostFile()), login);
  EXPECT_FALSE(std::filesystem::exists(s.HostFile() + ".pending"));
}

}  // namespace
