// The seam's pure rules: each system's home and path rules, the reading of UTC times and the
// names of MSYS's terminal pipes, compiled on every system so that both systems' rules are
// tested everywhere.
#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "framework/common/system/console.h"
#include "framework/common/system/paths.h"
#include "framework/common/system/time.h"

namespace sys {

// Computes answers from the arguments alone: the passwd text, the path style and the date form all
// come from the caller. The path functions share one set of separators, and ReadUtcTime turns its
// parsed fields into seconds through DaysFromCivil. The passwd and pipe-name scanners consume a
// view from the front, so each step sees only what earlier steps left.
std::string HomeInPasswd(std::string_view passwd, unsigned long uid) {
  const std::string wanted = std::to_string(uid);
  while (!passwd.empty()) {
    const std::size_t end = passwd.find('\n');
    std::string_view line = passwd.substr(0, end);
    passwd = end == std::string_view::npos ? std::string_view() : passwd.substr(end + 1);
    std::string_view fields[7];
    std::size_t count = 0;
    while (count < 7) {
      const std::size_t colon = line.find(':');
      fields[count++] = line.substr(0, colon);
      if (colon == std::string_view::npos) break;
      line.remove_prefix(colon + 1);
    }
    // The sixth field is the home, so a line with fewer is skipped, while the shell after it may
    // be missing. The id is compared as text and the first match wins.
    if (count >= 6 && fields[2] == wanted) return std::string(fields[5]);
  }
  return {};
}

std::string WindowsHomeRule(std::string_view homedrive, std::string_view homepath,
                            std::string_view userprofile) {
  std::string home = std::string(homedrive) + std::string(homepath);
  // The profile counts only when both other parts are empty: a drive "C:" with no path gives "C:".
  if (home.empty()) home = userprofile;
  return home;
}

std::string_view PathSeparators(bool windows_paths) { return windows_paths ? "/\\" : "/"; }

std::string DirName(std::string_view path, bool windows_paths) {
  const auto slash = path.find_last_of(PathSeparators(windows_paths));
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, slash));
}

std::string BaseName(std::string_view path, bool windows_paths) {
  const auto slash = path.find_last_of(PathSeparators(windows_paths));
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Years start in March here, so a leap day falls last. Subtracting 399 rounds negative years
  // down: -1 gives era -1 and year 399 of it.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t of_era = y - era * 400;
  const std::int64_t of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
  // For 1 January 1970, y is 1969, era 4, of_era 369 and of_year 306: 584388 + 135080 - 719468 =
  // 0.
  return era * 146097 + of_cycle - 719468;
}

std::optional<std::time_t> ReadUtcTime(const std::string& text, const char* form) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::tm parts{};
  in >> std::get_time(&parts, form);
  // fail() is asked before peek(), which itself sets failbit when parsing has already reached the
  // end. Any text left over refuses the whole.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  // The seconds of the civil date counted here: _mkgmtime stops at the year 3000 and before
  // 1970, and an HTTP date may lie beyond either.
  const std::int64_t days =
      DaysFromCivil(std::int64_t{parts.tm_year} + 1900, parts.tm_mon + 1, parts.tm_mday);
  return static_cast<std::time_t>(days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 +
                                  parts.tm_sec);
}

bool IsMsysTerminalPipeName(std::string_view name) {
  const auto take = [&](std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    return true;
  };
  // A run of at least one character from `set`.
  const auto run = [&](std::string_view set) {
    // find_first_not_of gives npos when all the rest is in the set; min turns that into its
    // length.
    const std::size_t length = std::min(name.find_first_not_of(set), name.size());
    name.remove_prefix(length);
    return length > 0;
  };
  (void)take("\\Device\\NamedPipe");
  if (!take("\\msys-") && !take("\\cygwin-")) return false;
  if (!run("0123456789abcdefABCDEF") || !take("-pty") || !run("0123456789")) return false;
  return (take("-from-master") || take("-to-master")) && name.empty();
}

}  // namespace sys
