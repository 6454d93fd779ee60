#include "framework/ondrela/configuration/config_helpers.h"

#include <vector>

#include "framework/common/file_helpers/file_helpers.h"
#include "framework/common/system/system.h"
#include "framework/ondrela/env.h"

namespace config_helpers {
namespace {

// The home directory the host's files hang from: the host's override, else the user's.
std::string homeDir() {
  std::string home = ondrela::EnvConfigHome.Get();
  if (!home.empty()) return home;
  return UserHomeDir();
}

std::string defaultConfigDirNew() { return JoinPath({homeDir(), ".zorcloud"}); }
std::string defaultConfigDirOld() { return JoinPath({homeDir(), ".ondrela"}); }

}  // namespace

std::string ConfigDir() {
  std::string override_dir = ondrela::EnvConfigDir.Get();
  if (!override_dir.empty()) return override_dir;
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

std::string UserHomeDir() { return sys::HomeDirectory(); }

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += element;
  }
  if (joined.empty()) return {};
  return CleanPath(joined);
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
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
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (out.empty()) return ".";
  return out;
}

}  // namespace config_helpers
