// The contract between the framework and the plugin's own code: the framework asks the plugin
// for its metadata and hands it the context of one invocation to run.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plugin {

struct PluginMetadata;  // framework/plugin/plugin_metadata.h
class PluginContext;

/// What the framework drives.
class Plugin {
 public:
  virtual ~Plugin() = default;
  /// The plugin's self-description for the host.
  virtual PluginMetadata GetMetadata() = 0;
  /// Runs one invocation with the words the user typed; returns the exit status it ends with.
  virtual int Run(std::shared_ptr<PluginContext> context, const std::vector<std::string>& args) = 0;
};

}  // namespace plugin
