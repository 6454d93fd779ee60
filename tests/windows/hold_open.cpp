// A Windows program of the tests: holds a file open for reading, sharing it for reading and
// writing but not for deletion (as an editor, a backup or a virus scanner may), so that Windows
// refuses to replace it meanwhile. Prints "held" once the file is open.
// Usage: hold-open FILE SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hold-open FILE SECONDS\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::wstring wide(path.begin(), path.end());
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold-open: %s does not open (%lu)\n", argv[1], ::GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  ::Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
  ::CloseHandle(file);
  return 0;
}
