// The built programs themselves: how they are linked and what that means when they run. Both
// must be position-independent (their code and data get a random address), bind every symbol
// at start and then make the relocations read-only, and have no executable stack. The plugin
// is one static file that runs on any x86-64 Linux: no shared library, no program interpreter,
// and nothing in it that would load one of the system's modules (the name service's, whose
// modules belong to the system's C library and crash a static one). The host stand-in loads
// the system's C library.
#include <elf.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/machine_skip.h"
#include "tests/support/temp_dir.h"

namespace {

struct ElfFacts {
  std::string error;
  Elf64_Half type = 0;
  bool interpreter = false;
  bool relro = false;
  bool stack_seen = false;
  bool stack_executable = false;
  bool bind_now = false;
  std::set<std::string> needed;
};

ElfFacts Unreadable(std::string why) {
  ElfFacts facts;
  facts.error = std::move(why);
  return facts;
}

// Reads the program headers and the dynamic section of a 64-bit little-endian ELF file.
ElfFacts ReadElf(const std::string& path) {
  ElfFacts facts;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Elf64_Ehdr header{};
  if (bytes.size() < sizeof header) return Unreadable("too short to be ELF: " + path);
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    return Unreadable("not a 64-bit ELF file: " + path);
  }
  facts.type = header.e_type;
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr) > bytes.size()) return Unreadable("bad headers");
  std::memcpy(segments.data(), bytes.data() + header.e_phoff, header.e_phnum * sizeof(Elf64_Phdr));
  // A virtual address of a loaded segment as an offset in the file.
  auto offset = [&](Elf64_Addr address) -> std::size_t {
    for (const auto& s : segments) {
      if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz) {
        return address - s.p_vaddr + s.p_offset;
      }
    }
    return bytes.size();
  };
  std::vector<Elf64_Dyn> dynamic;
  for (const auto& s : segments) {
    if (s.p_type == PT_INTERP) facts.interpreter = true;
    if (s.p_type == PT_GNU_RELRO) facts.relro = true;
    if (s.p_type == PT_GNU_STACK) {
      facts.stack_seen = true;
      facts.stack_executable = (s.p_flags & PF_X) != 0;
    }
    if (s.p_type == PT_DYNAMIC && s.p_offset + s.p_filesz <= bytes.size()) {
      dynamic.resize(s.p_filesz / sizeof(Elf64_Dyn));
      std::memcpy(dynamic.data(), bytes.data() + s.p_offset, dynamic.size() * sizeof(Elf64_Dyn));
    }
  }
  std::size_t strings = bytes.size();
  for (const auto& d : dynamic) {
    if (d.d_tag == DT_STRTAB) strings = offset(d.d_un.d_ptr);
    if (d.d_tag == DT_FLAGS && (d.d_un.d_val & DF_BIND_NOW) != 0) facts.bind_now = true;
    if (d.d_tag == DT_FLAGS_1 && (d.d_un.d_val & DF_1_NOW) != 0) facts.bind_now = true;
  }
  for (const auto& d : dynamic) {
    if (d.d_tag == DT_NEEDED && strings + d.d_un.d_val < bytes.size()) {
      facts.needed.insert(bytes.c_str() + strings + d.d_un.d_val);
    }
  }
  return facts;
}

void ExpectHardened(const ElfFacts& elf) {
  EXPECT_EQ(elf.type, ET_DYN) << "not position-independent";
  EXPECT_TRUE(elf.relro) << "no read-only relocations";
  EXPECT_TRUE(elf.bind_now) << "symbols are bound lazily";
  EXPECT_TRUE(elf.stack_seen) << "no stack marking: the stack would be executable";
  EXPECT_FALSE(elf.stack_executable) << "executable stack";
}

// The sanitizer tree links the plugin against the shared C library: its runtimes need the
// loader.
#define SKIP_UNLESS_STATIC() \
  if (!VEYRA_STATIC_PLUGIN) GTEST_SKIP() << "the plugin of this tree is not static"

TEST(ExecutableTest, ThePluginIsOneStaticPositionIndependentFile) {
  SKIP_UNLESS_STATIC();
  const ElfFacts elf = ReadElf(VEYRA_PLUGIN_BINARY);
  ASSERT_EQ(elf.error, "");
  ExpectHardened(elf);
  EXPECT_FALSE(elf.interpreter) << "a program interpreter: the system's loader is needed";
  EXPECT_EQ(elf.needed, std::set<std::string>{}) << "shared libraries are needed";
}

TEST(ExecutableTest, TheHostStandInIsHardened) {
  const ElfFacts elf = ReadElf(VEYRA_HOST_BINARY);
  ASSERT_EQ(elf.error, "");
  ExpectHardened(elf);
  EXPECT_TRUE(elf.needed.contains("libc.so.6")) << "the system's C library is not loaded";
}

// The link map written beside the plugin lists every archive member the link pulled in and the
// symbol that pulled it. No part of the plugin may name a function that reaches the C
// library's name service or loads code at run time, and the name service's own code (its
// configuration reader and module loader) must not be in at all.
TEST(ExecutableTest, NothingInThePluginReachesTheNameServiceOrLoadsCode) {
  SKIP_UNLESS_STATIC();
  std::ifstream in(std::string(VEYRA_PLUGIN_BINARY) + ".map");
  ASSERT_TRUE(in) << "no link map beside the plugin";
  std::stringstream text;
  text << in.rdbuf();
  const std::string map = text.str();
  const std::size_t begin = map.find("Archive member included to satisfy reference by file");
  ASSERT_NE(begin, std::string::npos);
  // The next part of the map begins with one of these headings.
  std::size_t end = map.size();
  for (const char* next :
       {"\nAllocating common symbols", "\nDiscarded input sections", "\nMemory Configuration"}) {
    end = std::min(end, map.find(next, begin));
  }
  const std::string pulled = map.substr(begin, end - begin);
  const std::regex forbidden(
      R"(^(getpwuid|getpwnam|gethostbyname|getservbyname|getservbyport)\w*$|^(getaddrinfo|dlopen|iconv_open)$)");
  const std::regex reference(R"(\(([^()]+)\)\s*$)");
  std::set<std::string> symbols;
  std::istringstream lines(pulled);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_search(line, found, reference)) symbols.insert(found[1]);
    for (const char* member : {"(nsswitch.o)", "(nss_module.o)"}) {
      EXPECT_EQ(line.find(member), std::string::npos) << "the name service is linked in: " << line;
    }
  }
  ASSERT_GT(symbols.size(), 10u) << "the link map lists no references";
  ASSERT_TRUE(symbols.contains("ares_getaddrinfo")) << "the map is not the plugin's";
  for (const std::string& symbol : symbols) {
    EXPECT_FALSE(std::regex_match(symbol, forbidden)) << symbol << " is referenced";
  }
}

// A user missing from /etc/passwd and no HOME: the plugin finds no home (it reads the file, it
// never asks the name service, whose modules such as the systemd one would crash a static C
// library) and answers as for any missing session instead of crashing. It runs from a copy that
// user can reach: the build tree may lie in a directory only its owner can enter (such as /root).
TEST(ExecutableTest, AUserTheNameServiceDoesNotKnowGetsAnAnswerNotACrash) {
  if (::geteuid() != 0) VEYRA_SKIP_OFF_CI("needs the superuser to run as an unknown user");
  testsupport::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string plugin = dir.at("veyra");
  std::filesystem::copy_file(VEYRA_PLUGIN_BINARY, plugin);
  ASSERT_EQ(::chmod(plugin.c_str(), 0755), 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(54321) != 0 || ::setuid(54321) != 0) {
      ::_exit(126);
    }
    const char* argv[] = {plugin.c_str(), "vy", "list", nullptr};
    const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
    ::execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 126) << "could not change user";
  EXPECT_NE(WEXITSTATUS(status), 127) << "could not start the plugin";
}

}  // namespace
