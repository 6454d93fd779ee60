// veyra.exe needs only DLLs that every Windows has: its import table, read with MinGW's objdump,
// names nothing else. Wine supplies more than Windows does (zlib1.dll, libstdc++-6.dll from a
// MinGW installation), so a run under wine does not show a missing one. Beside it, the image's
// hardening flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/run_process.h"

namespace {

// Windows' own DLLs that the plugin may use: those of its C library and of the system calls it
// and OpenSSL make, all part of every Windows 10 and later.
const std::set<std::string> kSystemDlls = {
    "advapi32.dll", "bcrypt.dll", "crypt32.dll", "kernel32.dll", "msvcrt.dll",  "ntdll.dll",
    "shell32.dll",  "user32.dll", "userenv.dll", "ws2_32.dll",   "mswsock.dll", "ole32.dll",
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The DLLs that `objdump -p` output lists in the import table.
std::vector<std::string> ImportedDlls(const std::string& dump) {
  std::vector<std::string> dlls;
  std::istringstream lines(dump);
  const std::string mark = "DLL Name: ";
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(mark);
    if (at != std::string::npos) dlls.push_back(Lower(line.substr(at + mark.size())));
  }
  return dlls;
}

// The imported DLLs that are not Windows' own.
std::vector<std::string> Foreign(const std::vector<std::string>& dlls) {
  std::vector<std::string> foreign;
  for (const auto& dll : dlls) {
    if (!kSystemDlls.contains(dll)) foreign.push_back(dll);
  }
  return foreign;
}

TEST(ImportTable, NamesOnlyWindowsOwnDlls) {
  const char* exe = std::getenv("VEYRA_WINDOWS_EXE");
  ASSERT_NE(exe, nullptr) << "VEYRA_WINDOWS_EXE names build-windows/veyra.exe";
  auto dump = hosttest::Run({"/usr/bin/x86_64-w64-mingw32-objdump", "-p", exe}, {});
  ASSERT_EQ(dump.status, 0) << dump.err;
  const auto dlls = ImportedDlls(dump.out);
  ASSERT_FALSE(dlls.empty()) << dump.out;
  EXPECT_EQ(Foreign(dlls), std::vector<std::string>{});
  // Wholly static: the image has no DLL of the C++ library, GCC or zlib to find at start.
  EXPECT_TRUE(std::find(dlls.begin(), dlls.end(), "kernel32.dll") != dlls.end());
}

// The image's flags that Windows' loader enforces: a random, 64-bit-wide base address (with
// the relocations it needs) and no executable data.
TEST(ImportTable, TheImageAsksForAddressRandomisationAndNoExecutableData) {
  const char* exe = std::getenv("VEYRA_WINDOWS_EXE");
  ASSERT_NE(exe, nullptr);
  auto dump = hosttest::Run({"/usr/bin/x86_64-w64-mingw32-objdump", "-p", "-h", exe}, {});
  ASSERT_EQ(dump.status, 0) << dump.err;
  for (const char* flag : {"DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT", ".reloc"}) {
    EXPECT_NE(dump.out.find(flag), std::string::npos) << flag;
  }
}

TEST(ImportTable, TheCheckRefusesWhatWindowsLacks) {
  const std::string dump =
      "\tDLL Name: KERNEL32.dll\n\tvma:  Hint/Ord Member-Name Bound-To\n"
      "\tDLL Name: zlib1.dll\n\tDLL Name: libstdc++-6.dll\n\tDLL Name: WS2_32.dll\n";
  EXPECT_EQ(ImportedDlls(dump), (std::vector<std::string>{"kernel32.dll", "zlib1.dll",
                                                          "libstdc++-6.dll", "ws2_32.dll"}));
  EXPECT_EQ(Foreign(ImportedDlls(dump)),
            (std::vector<std::string>{"zlib1.dll", "libstdc++-6.dll"}));
}

}  // namespace
