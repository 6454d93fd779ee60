// Where the host keeps its configuration. The plugin never asks the host: it works the
// locations out from the environment and the file system on every call, as the host does.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "framework/common/error.h"

namespace config_helpers {

/// The host's configuration directory: "ZORCLOUD_CONFIG_HOME" as given, else ".zorcloud" in the
/// home directory when it exists, else ".ondrela" there (created by the first load).
std::string ConfigDir();
/// The host configuration file, "config.json" in the configuration directory.
std::string ConfigFilePath();
/// The directory that holds every plugin's own directory.
std::string PluginRepoDir();
/// A plugin's own directory; its settings file "config.json" lies in it.
std::string PluginDir(std::string_view pluginName);
/// The CF directory, ".cf" inside the configuration directory.
std::string CFConfigDir();
/// The CF configuration file, "config.json" in the CF directory.
std::string CFConfigFilePath();
/// Where the host keeps its files, worked out once: an invocation looks at the environment and
/// the file system a single time and hands these down, so that every part uses the same files.
struct HostFiles {
  std::string configDir;  ///< ConfigDir()
  /// No override and no home gave it: it is the working directory's.
  bool withoutHome = false;
  std::string configFile;     ///< ConfigFilePath()
  std::string cfConfigFile;   ///< CFConfigFilePath()
  std::string pluginRepoDir;  ///< PluginRepoDir()

  /// A plugin's own directory, as PluginDir gives it.
  std::string PluginDir(std::string_view pluginName) const;
};
/// The host's files under ConfigDir() as it is now.
HostFiles LocateHostFiles();
/// Refuses a configuration directory that no home gave (no override, HOME unset and no line for
/// the user in the password database): it lies in the working directory, where another user may
/// have put one with a session of theirs. It is refused when it exists and another user owns it
/// or others may write to it.
veyra::Result<> CheckConfigDir(const HostFiles& files);
/// The user's home directory by the system's rule (sys::HomeDirectory): on POSIX systems "HOME",
/// else the home field of the user's line in /etc/passwd; on Windows HOMEDRIVE and HOMEPATH,
/// else USERPROFILE. Possibly empty.
std::string UserHomeDir();

/// Which system's rules a path follows.
enum class PathRules {
  kPosix,    ///< "/" separates; "/" in front roots the path.
  kWindows,  ///< "\" separates and "/" is read as one; a volume name ("C:", "\\srv\share") in
             ///< front is kept and no ".." climbs above it.
};
/// The rules of the system the program runs on.
PathRules HostPathRules();

/// Joins path elements with the host's separator, dropping empty ones, and cleans the result;
/// empty text when every element is empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);
std::string JoinPath(std::initializer_list<std::string_view> elements, PathRules rules);
/// Lexically cleans a path: repeated separators collapsed, "." removed, ".." resolved, "." for
/// an empty result; under Windows' rules every separator comes out as "\".
std::string CleanPath(std::string_view path);
std::string CleanPath(std::string_view path, PathRules rules);

}  // namespace config_helpers
