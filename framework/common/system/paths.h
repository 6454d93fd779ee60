// The account's home directory and the rules of paths. The rules themselves are pure functions
// (rules.cpp), compiled on every system, so that each system's rule is tested everywhere; which
// one applies is the system's answer (HomeDirectory, WindowsPaths).
#pragma once

#include <string>
#include <string_view>

namespace sys {

/// The user's home directory. On POSIX systems: HOME when it is set and not empty, else the home
/// field of the user's line in /etc/passwd, read as a file (the C library's name service is never
/// asked), else empty text. On Windows: the Windows rule (WindowsHomeRule) over HOMEDRIVE,
/// HOMEPATH and USERPROFILE.
std::string HomeDirectory();
/// Whether paths follow Windows' rules (a backslash separates, "/" is read as one too, a drive or
/// UNC volume name stands in front) rather than POSIX's ("/" only).
bool WindowsPaths();

/// The home field of the line for `uid` in the text of a passwd file (name:password:uid:gid:
/// comment:home:shell); empty text when no line has that uid.
std::string HomeInPasswd(std::string_view passwd, unsigned long uid);
/// The Windows rule for the user's home directory: HOMEDRIVE followed directly by HOMEPATH (no
/// separator between them; only one of the two set gives that one alone, unchanged); when that is
/// empty, USERPROFILE, which may be empty too.
std::string WindowsHomeRule(std::string_view homedrive, std::string_view homepath,
                            std::string_view userprofile);

/// The separators of a path's elements: "/", and by Windows' rules the backslash as well.
std::string_view PathSeparators(bool windows_paths);
/// The directory part of `path`: "." without a separator, the first character for a path whose
/// only separator comes first ("/" for "/a"), else everything before the last separator (so
/// "C:\" gives "C:" and "\\server\share\" gives "\\server\share").
std::string DirName(std::string_view path, bool windows_paths);
/// What follows the last separator of `path` (all of it without one).
std::string BaseName(std::string_view path, bool windows_paths);

}  // namespace sys
