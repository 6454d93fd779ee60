// A Windows program of the tests: runs a program with UTF-16 text that no UTF-8 command line
// from Linux can carry, as a Windows caller may give it. In each argument and in the value of
// each variable named by -e, "{U+XXXX}" (four hex digits) stands for that one UTF-16 code unit,
// a lone surrogate among them. The program inherits the standard streams; its exit status is
// this one's.
// Usage: wide-run [-e NAME]... PROGRAM ARGS...
// windows.h first: shellapi.h needs its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "quoted_argument.h"

namespace {

// The text with each "{U+XXXX}" replaced by its code unit.
std::wstring Expanded(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, L"{U+") == 0 && i + 8 <= text.size() && text[i + 7] == L'}') {
      const std::wstring digits = text.substr(i + 3, 4);
      if (digits.find_first_not_of(L"0123456789abcdefABCDEF") == std::wstring::npos) {
        out += static_cast<wchar_t>(std::wcstoul(digits.c_str(), nullptr, 16));
        i += 7;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr) argc = 0;
  std::set<std::wstring> names;
  int first = 1;
  for (; first + 1 < argc && std::wstring(argv[first]) == L"-e"; first += 2) {
    names.insert(argv[first + 1]);
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: wide-run [-e NAME]... PROGRAM ARGS...\n");
    return 2;
  }
  std::wstring line;
  for (int i = first; i < argc; ++i)
    line += (i > first ? L" " : L"") + wintest::Quoted(Expanded(argv[i]));

  // This program's environment, with the named variables' values expanded.
  std::vector<wchar_t> environment;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    std::wstring text = entry;
    const std::size_t equals = text.find(L'=', 1);
    if (equals != std::wstring::npos && names.contains(text.substr(0, equals))) {
      text = text.substr(0, equals + 1) + Expanded(text.substr(equals + 1));
    }
    environment.insert(environment.end(), text.begin(), text.end());
    environment.push_back(L'\0');
  }
  environment.push_back(L'\0');
  ::FreeEnvironmentStringsW(block);

  // The standard streams are handed on by name, not left to the default of a console program.
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &process)) {
    std::fprintf(stderr, "wide-run: the program does not start (%lu)\n", ::GetLastError());
    return 2;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
