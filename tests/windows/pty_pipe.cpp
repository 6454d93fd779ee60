// A Windows program of the tests: runs a program with its standard output and error on a named
// pipe of the name given, as MSYS's and Cygwin's terminals (mintty) give their programs, and
// copies what arrives to its own standard output. Ends with the program's exit status.
// Usage: pty-pipe NAME PROGRAM ARGS... (NAME after \\.\pipe\, e.g. msys-0123abcd-pty0-to-master)
#include <windows.h>

#include <cstdio>
#include <string>

#include "quoted_argument.h"

namespace {

std::wstring Wide(const char* text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
  if (size > 1) ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pty-pipe NAME PROGRAM ARGS...\n");
    return 2;
  }
  const std::wstring name = L"\\\\.\\pipe\\" + Wide(argv[1]);
  HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "pty-pipe: the pipe cannot be made (%lu)\n", ::GetLastError());
    return 1;
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE client = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0,
                                nullptr);
  HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
  if (client == INVALID_HANDLE_VALUE || nothing == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "pty-pipe: the pipe cannot be opened (%lu)\n", ::GetLastError());
    return 1;
  }
  std::wstring line;
  for (int i = 2; i < argc; ++i) line += (i > 2 ? L" " : L"") + wintest::Quoted(Wide(argv[i]));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = client;
  startup.hStdError = client;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::fprintf(stderr, "pty-pipe: the program does not start (%lu)\n", ::GetLastError());
    return 1;
  }
  ::CloseHandle(client);
  ::CloseHandle(nothing);
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(server, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    DWORD wrote = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), buffer, got, &wrote, nullptr);
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
