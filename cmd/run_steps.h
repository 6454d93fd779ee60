// The steps that the commands' run functions share: incorrect usage, the endpoint and instance
// checks, building the client, and the JSON and SUCCESS-table output.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/commands.h"
#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"
#include "framework/plugin/plugin_context.h"
#include "veyra-client/client.h"

namespace cmd {

/// Prints `message` on the output stream, flushes it, then the usage of a command built afresh
/// by `newCommand`; returns 1.
int IncorrectUsage(std::string_view message, CommandPtr (*newCommand)(Context),
                   const Context& context);

/// The endpoint, then the instance ID check; on failure prints the error's text and a line feed
/// and gives the exit status 1.
std::expected<std::string, int> EndpointAndInstance(plugin::PluginContext& context);

/// A client for `endpoint` and the checked instance; on failure prints FAILED with "Internal
/// Error, try again." and gives the exit status 1.
std::expected<std::unique_ptr<vy::API>, int> NewClient(plugin::PluginContext& context,
                                                       const std::string& endpoint);

/// Prints `value` indented by tabs, and a line feed.
void PrintJSON(const gojson::Ordered& value);
/// Prints `value` indented by tabs, and a line feed.
void PrintJSON(const gojson::Sorted& value);
/// Prints a record's JSON form, or returns the error converting it gave without printing.
veyra::Result<> PrintRecordJSON(const veyra::Result<gojson::Ordered>& json);

/// Prints SUCCESS, a table of `headers` and `rows`, and an empty line.
void PrintSuccessTable(std::vector<std::string> headers,
                       std::vector<std::vector<std::string>> rows);

}  // namespace cmd
