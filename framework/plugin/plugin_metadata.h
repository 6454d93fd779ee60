// The plugin's self-description that the host reads in answer to "SendMetadata": the plugin's
// name and version, the framework version it was built on, and the commands it offers. The
// JSON form keeps the field names and order below; a list that was never set is null.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/common/gojson/gojson.h"

namespace plugin {

/// A version "Major.Minor.Build".
struct VersionType {
  int Major = 0;
  int Minor = 0;
  int Build = 0;
  /// "%d.%d.%d".
  std::string String() const;
  bool operator==(const VersionType&) const = default;
};

/// The maturity of a namespace or command; empty means generally available.
using Stage = std::string;

/// A command namespace that a plugin declares.
struct Namespace {
  std::string ParentName;
  std::string Name;
  std::optional<std::vector<std::string>> Aliases;
  std::string Description;
  plugin::Stage Stage;
  /// The name, then the aliases.
  std::vector<std::string> NameAndAliases() const;
};

/// An option of a command, as the host lists it.
struct Flag {
  std::string Name;
  std::string Description;
  bool HasValue = false;
  bool Hidden = false;
};

/// A command the plugin offers to the host.
struct Command {
  std::string Namespace;
  std::string Name;
  std::string Alias;  ///< a single older-style alias
  std::optional<std::vector<std::string>> Aliases;
  std::string Description;
  std::string Usage;
  std::optional<std::vector<plugin::Flag>> Flags;
  bool Hidden = false;
  plugin::Stage Stage;
  /// The name, then the aliases (or the one older-style alias when there are none).
  std::vector<std::string> NameAndAliases() const;
};

/// The plugin's self-description.
struct PluginMetadata {
  std::string Name;
  std::optional<std::vector<std::string>> Aliases;
  VersionType Version;
  VersionType MinCliVersion;  ///< read by the host
  std::optional<std::vector<plugin::Namespace>> Namespaces;
  std::optional<std::vector<plugin::Command>> Commands;
  VersionType SDKVersion;  ///< filled in by StartWithArgs, never by the plugin
  bool DelegateBashCompletion = false;
  /// The name, then the aliases.
  std::vector<std::string> NameAndAliases() const;
};

/// The JSON form the host reads (field names as keys, in field order).
gojson::Ordered ToJSON(const PluginMetadata& metadata);

}  // namespace plugin
