#include "framework/ondrela/configuration/config_helpers.h"

#include <algorithm>
#include <vector>

#include "framework/common/file_helpers/file_helpers.h"
#include "framework/common/system/files.h"
#include "framework/common/system/paths.h"
#include "framework/ondrela/env.h"

namespace config_helpers {
namespace {

// The home directory the host's files hang from: the host's override, else the user's.
std::string homeDir() {
  // This override replaces only the home directory; the one read in ConfigDir replaces the whole
  // configuration directory.
  std::string home = ondrela::EnvConfigHome.Get();
  if (!home.empty()) return home;
  return UserHomeDir();
}

std::string defaultConfigDirNew() { return JoinPath({homeDir(), ".zorcloud"}); }
std::string defaultConfigDirOld() { return JoinPath({homeDir(), ".ondrela"}); }

bool isSeparator(char c, PathRules rules) {
  return c == '/' || (rules == PathRules::kWindows && c == '\\');
}

// The length of the volume name a Windows path starts with: a drive ("C:") or a UNC name
// ("\\server\share", up to the separator after the share's name); 0 when there is none.
std::size_t windowsVolumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 2 && isSeparator(path[0], PathRules::kWindows) &&
      isSeparator(path[1], PathRules::kWindows)) {
    int separators = 0;
    for (std::size_t i = 2; i < path.size(); ++i) {
      if (isSeparator(path[i], PathRules::kWindows) && ++separators == 2) return i;
    }
    return path.size();
  }
  return 0;
}

}  // namespace

std::string ConfigDir() {
  std::string override_dir = ondrela::EnvConfigDir.Get();
  if (!override_dir.empty()) return override_dir;
  // The new directory is used only if it already exists. With home "/home/u" and no
  // "/home/u/.zorcloud", the result is "/home/u/.ondrela", whether or not that exists.
  std::string fresh = defaultConfigDirNew();
  if (file_helpers::FileExists(fresh)) return fresh;
  return defaultConfigDirOld();
}

std::string ConfigFilePath() { return JoinPath({ConfigDir(), "config.json"}); }
std::string PluginRepoDir() { return JoinPath({ConfigDir(), "plugins"}); }
std::string PluginDir(std::string_view pluginName) {
  return JoinPath({PluginRepoDir(), pluginName});
}
std::string CFConfigDir() { return JoinPath({ConfigDir(), ".cf"}); }
std::string CFConfigFilePath() { return JoinPath({CFConfigDir(), "config.json"}); }

std::string HostFiles::PluginDir(std::string_view pluginName) const {
  return JoinPath({pluginRepoDir, pluginName});
}

HostFiles LocateHostFiles() {
  const std::string dir = ConfigDir();
  return HostFiles{.configDir = dir,
                   .withoutHome = ondrela::EnvConfigDir.Get().empty() && homeDir().empty(),
                   .configFile = JoinPath({dir, "config.json"}),
                   .cfConfigFile = JoinPath({JoinPath({dir, ".cf"}), "config.json"}),
                   .pluginRepoDir = JoinPath({dir, "plugins"})};
}

veyra::Result<> CheckConfigDir(const HostFiles& files) {
  if (!files.withoutHome) return {};
  auto status = sys::Stat(files.configDir);
  if (!status || (status->owned_by_user && !status->others_may_write)) return {};
  return veyra::Fail("the configuration directory " + files.configDir +
                     " is refused: no home directory was found, and in the working directory it "
                     "belongs to another user or others may write to it. Set HOME or "
                     "ZORCLOUD_CONFIG_HOME.");
}

std::string UserHomeDir() { return sys::HomeDirectory(); }

PathRules HostPathRules() { return sys::WindowsPaths() ? PathRules::kWindows : PathRules::kPosix; }

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  return JoinPath(elements, HostPathRules());
}

std::string CleanPath(std::string_view path) { return CleanPath(path, HostPathRules()); }

std::string JoinPath(std::initializer_list<std::string_view> elements, PathRules rules) {
  const bool windows = rules == PathRules::kWindows;
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (joined.empty()) {
      // The first element as given.
    } else if (windows && isSeparator(joined.back(), rules)) {
      // Separators that meet are not allowed to make a UNC name out of elements that are none.
      while (!element.empty() && isSeparator(element.front(), rules)) element.remove_prefix(1);
      // Nor a root and "??" a device path ("\??\").
      if (joined.size() == 1 && element.starts_with("??") &&
          (element.size() == 2 || isSeparator(element[2], rules))) {
        joined += ".\\";
      }
    } else if (windows && joined.back() == ':') {
      // "C:" and "a" give "C:a", relative to that drive's working directory.
    } else {
      joined += windows ? '\\' : '/';
    }
    joined += element;
  }
  if (joined.empty()) return {};
  return CleanPath(joined, rules);
}

std::string CleanPath(std::string_view path, PathRules rules) {
  const bool windows = rules == PathRules::kWindows;
  const char separator = windows ? '\\' : '/';
  const std::size_t volume_length = windows ? windowsVolumeLength(path) : 0;
  std::string volume(path.substr(0, volume_length));
  std::replace(volume.begin(), volume.end(), '/', separator);
  const std::string_view rest = path.substr(volume_length);
  if (rest.empty()) {
    // A UNC volume alone names its share's root; a drive alone ("C:") its working directory.
    if (volume_length > 1 && isSeparator(path[0], rules) && isSeparator(path[1], rules)) {
      return volume;
    }
    return volume + ".";
  }
  const bool rooted = isSeparator(rest.front(), rules);
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t next = pos;
    while (next < rest.size() && !isSeparator(rest[next], rules)) ++next;
    std::string_view part = rest.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path keeps its leading ".."
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? std::string(1, separator) : std::string();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  if (out.empty()) out = ".";
  if (windows && volume_length == 0 && !rest.starts_with(out)) {
    // Cleaning must not turn a relative path into one on a drive ("a\..\c:" into "c:"), nor
    // a rooted one into a device path ("\a\..\??\c:" into "\??\c:").
    if (out.find(':') < out.find(separator)) {  // a colon in the first element
      out.insert(0, ".\\");
    } else if (out.starts_with("\\??")) {
      out.insert(0, "\\.");
    }
  }
  return volume + out;
}

}  // namespace config_helpers
