// The process's start and protection on Windows.
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/common/system/process.h"
#include "framework/common/system/windows/internal.h"

namespace sys {

using windows::Narrow;

bool DisableCoreDumps() {
  // Windows writes no core files; what stands for them is Windows Error Reporting, which may keep
  // a dump of a crashed process. A crash ends the process before it can, with no dialog.
  windows::KeepCrashesOutOfReports();
  return true;
}

std::vector<std::string> StartProcess(int argc, char** argv) {
  // A DLL loaded while the program runs (Winsock's providers, ...) comes from System32 alone,
  // as the image's load configuration asks for the DLLs it imports.
  (void)::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The bytes written are the bytes that arrive: no "\n" becomes "\r\n", and reading standard
  // input stops at its end, not at a Ctrl-Z.
  (void)::_setmode(::_fileno(stdin), _O_BINARY);
  (void)::_setmode(::_fileno(stdout), _O_BINARY);
  (void)::_setmode(::_fileno(stderr), _O_BINARY);
  // argv is in the ANSI code page, which cannot hold every character; the wide command line can.
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace sys
