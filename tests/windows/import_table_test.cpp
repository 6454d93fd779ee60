// veyra.exe needs only DLLs that every Windows has: its import table, read with MinGW's objdump,
// names nothing else. Wine supplies more than Windows does (zlib1.dll, libstdc++-6.dll from a
// MinGW installation), so a run under wine does not show a missing one. Beside it, the image's
// hardening flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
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

// DependentLoadFlags of a 64-bit image's load configuration: nothing when the image has no load
// configuration (then Windows looks for an imported DLL in the program's folder first).
std::optional<std::uint16_t> DependentLoadFlags(const std::string& image) {
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    if (at + 2 > image.size()) return 0;
    return static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8;
  };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t optional = u32(0x3C) + 24;
  if (u16(optional) != 0x20B || u32(optional + 108) <= 10) return std::nullopt;
  const std::uint32_t address = u32(optional + 112 + 10 * 8);
  if (address == 0 || u32(optional + 112 + 10 * 8 + 4) < 0x50) return std::nullopt;
  // The file offset of that address, from the section that holds it.
  const std::size_t sections = optional + u16(optional - 4);
  for (std::uint32_t i = 0; i < u16(optional - 18); ++i) {
    const std::size_t header = sections + i * 40;
    const std::uint32_t start = u32(header + 12), size = u32(header + 16);
    if (address >= start && address < start + size) {
      return static_cast<std::uint16_t>(u16(u32(header + 20) + (address - start) + 0x4E));
    }
  }
  return std::nullopt;
}

// Windows loads the DLLs the image imports from System32 alone (LOAD_LIBRARY_SEARCH_SYSTEM32),
// not from the program's folder first, where a planted bcrypt.dll would be taken. (Wine 8 does
// not read this field, so a planted DLL under wine shows nothing either way.)
TEST(ImportTable, ImportedDllsComeFromSystem32Alone) {
  const char* exe = std::getenv("VEYRA_WINDOWS_EXE");
  ASSERT_NE(exe, nullptr);
  const auto flags = DependentLoadFlags(hosttest::ReadFile(exe));
  ASSERT_TRUE(flags.has_value()) << "no load configuration";
  EXPECT_EQ(*flags, 0x800);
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
