// The steps that the commands' run functions share, in the order a run function takes them:
// the argument-count check, the endpoint and the instance ID, the checks of the values a command
// sends (base64, AAD), the client, the service call, the output of a result, and the failure
// output. The steps that return an error (veyra::Result) print nothing and leave the output to
// the command; their texts are plain, without FAILED, colour or empty lines. The ones that
// return an exit status have printed the failure already, and only they add FAILED, colour and
// spacing.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "cmd/commands.h"
#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"
#include "framework/plugin/plugin_context.h"
#include "veyra-client/client.h"

namespace cmd {

/// Exit statuses of the run functions.
inline constexpr int kExitOK = 0;
/// Every failure of the key, envelope, policy and region commands, and of an import-token step
/// that has no status of its own (a missing instance ID, missing encryption values).
inline constexpr int kExitFailure = 1;
/// `create` given import-token values for a standard key.
inline constexpr int kExitTokenForStandardKey = 2;
/// The import-token commands' statuses, by step (a missing instance ID is kExitFailure).
inline constexpr int kExitImportTokenEndpoint = 2;
inline constexpr int kExitImportTokenClient = 3;
inline constexpr int kExitImportTokenEncrypt = 3;
inline constexpr int kExitImportTokenCreate = 4;
inline constexpr int kExitImportTokenGet = 5;

/// Error kinds of the command layer.
enum class ErrorKind {
  AAD = 1,   ///< CheckAAD refused the AAD list
  Instance,  ///< CheckValidInstance refused the instance ID: missing, or not a UUID
  Attempts,  ///< MaxAttempts refused VY_MAX_ATTEMPTS
};
/// Lets an ErrorKind stand where an error kind is expected.
inline std::error_code make_error_code(ErrorKind kind) {
  static constexpr const char* kNames[] = {"AADError", "InstanceError", "AttemptsError"};
  return veyra::KindCode(kind, "cmd", kNames);
}

}  // namespace cmd

template <>
struct std::is_error_code_enum<cmd::ErrorKind> : std::true_type {};

namespace cmd {

// 1. Positional arguments.

/// Prints `message` on the output stream, flushes it, then the usage of a command built afresh
/// by `newCommand`; returns kExitFailure.
int IncorrectUsage(std::string_view message, CommandPtr (*newCommand)(Context),
                   const Context& context);

// 2. The endpoint and the instance.

/// Region name to the service's base URL, in insertion order.
const std::vector<std::pair<std::string, std::string>>& Endpoints();
/// The endpoint of a region, or nothing.
const std::string* LookupEndpoint(std::string_view region);
/// VY_PRIVATE_ADDR, else the targeted region's endpoint, else the session region's.
veyra::Result<std::string> GetEndpoint(plugin::PluginContext& context);
/// The instance ID: `vyInstanceID` (the value of -i/--instance-id), else VY_INSTANCE_ID, once
/// it is checked to be a UUID; a refusal has the kind ErrorKind::Instance.
veyra::Result<std::string> CheckValidInstance(std::string_view vyInstanceID);

/// Where a service command sends its requests: the endpoint and the checked instance ID.
struct ServiceTarget {
  std::string endpoint;
  std::string instanceID;
};

/// GetEndpoint, then CheckValidInstance, as the key, envelope and policy commands take them; on
/// failure gives kExitFailure, having printed a missing endpoint's text and an empty line, or a
/// refused instance ID through ErrExit.
std::expected<ServiceTarget, int> EndpointAndInstance(plugin::PluginContext& context,
                                                      std::string_view vyInstanceID);

// 3. The values a command sends.

/// True for empty text or valid standard base64.
bool CheckBase64(std::string_view text);
/// The AAD limits of wrap and unwrap; a refusal has the kind ErrorKind::AAD.
veyra::Result<> CheckAAD(const std::vector<std::string>& aad);
/// Refuses an AAD value that is not valid UTF-8; checked before any request is sent.
veyra::Result<> CheckAADText(std::string_view aad);
/// The AAD list of the AAD option: trimmed of surrounding white space, then split at ", ".
std::vector<std::string> SplitAAD(std::string_view aad);
/// The split AAD list once CheckAAD accepts it.
veyra::Result<std::vector<std::string>> CheckedAAD(std::string_view aad);

// 4. The client.

/// The attempts per exchange that VY_MAX_ATTEMPTS asks for: 1 when it is unset or empty, else
/// a whole number from 1 to 10 written in digits; anything else is refused with the kind
/// ErrorKind::Attempts.
veyra::Result<int> MaxAttempts();
/// Checks MaxAttempts before anything is sent, refreshes the sign-in token and builds a client
/// for the endpoint and instance. With the trace on (ZORCLOUD_TRACE), the client's retries and
/// the refresh's are told on the output stream.
veyra::Result<std::unique_ptr<vy::API>> NewVYApi(plugin::PluginContext& context,
                                                 const std::string& endpoint,
                                                 const std::string& instanceID);
/// Whether a failure of NewVYApi is told by its own text rather than as an internal error: the
/// refusal of VY_MAX_ATTEMPTS, and the session lock that could not be taken (held by another
/// command for the whole wait, say).
bool ShowsItsOwnText(const veyra::Error& error);
/// NewVYApi for `target`; on failure prints FAILED with "Internal Error, try again." (or the
/// text of an error ShowsItsOwnText accepts) and gives kExitFailure.
std::expected<std::unique_ptr<vy::API>, int> NewClient(plugin::PluginContext& context,
                                                       const ServiceTarget& target);

// 5. The service call.

/// What a command prints before its call: the progress line for the target, or nothing.
using ProgressLine = std::function<std::string(const ServiceTarget& target)>;
/// A command's worker, given the ready client.
using ServiceWorker = std::function<veyra::Result<>(vy::API& api)>;

/// The steps of a key or policy command once its words are checked, in order:
/// EndpointAndInstance, NewClient, the progress line (when not empty), the worker. Returns the
/// exit status: the failing step's, kExitFailure through ErrExit for a worker error, else
/// kExitOK.
int CallService(const Context& context, const ProgressLine& progress,
                const ServiceWorker& worker);

// 6. The result.

/// Prints `value` indented by tabs, and a line feed.
void PrintJSON(const gojson::Ordered& value);
/// Prints `value` indented by tabs, and a line feed.
void PrintJSON(const gojson::Sorted& value);
/// Prints a record's JSON form, or returns the error converting it gave without printing.
veyra::Result<> PrintRecordJSON(const veyra::Result<gojson::Ordered>& json);
/// Prints SUCCESS, a table of `headers` and `rows`, and an empty line.
void PrintSuccessTable(std::vector<std::string> headers,
                       std::vector<std::vector<std::string>> rows);

// 7. Failure.

/// Prints the red FAILED, an empty line, the error's text and an empty line on the output
/// stream; returns `status`, which the caller's run function returns as the exit status. A
/// refused instance ID (ErrorKind::Instance) opens with an empty line and is followed by how to
/// find the ID.
int ErrExit(int status, const veyra::Error& error);
/// Ends a failed wrap or unwrap with kExitFailure as ErrExit does; an AAD refusal ends with two
/// more empty lines.
int EnvelopeFailure(const veyra::Error& error);
/// Ends a failed import-token pre-run with `status` as ErrExit does, except for the last empty
/// line: a refused instance ID ends without it, any other error with one more.
int PreRunFailure(int status, const veyra::Error& error);

}  // namespace cmd
