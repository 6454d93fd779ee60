// Where the host keeps its configuration. The plugin never asks the host: it works the
// locations out from the environment and the file system on every call, as the host does.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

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
/// The user's home directory: "HOME", else the password database; possibly empty.
std::string UserHomeDir();

/// Joins path elements with "/", dropping empty ones, and cleans the result.
std::string JoinPath(std::initializer_list<std::string_view> elements);
/// Lexically cleans a path: repeated separators collapsed, "." removed, ".." resolved.
std::string CleanPath(std::string_view path);

}  // namespace config_helpers
