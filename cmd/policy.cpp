/*
 * Reads or replaces a key's rotation policy and prints the record the service returns. VyPolicy
 * groups the get and set commands; each of those checks for exactly one KEY_ID, picks the format
 * and lets CallService build the client, print the progress line and run KGetPolicy or KSetPolicy.
 * Both of these end in PrintPolicy, so the two commands differ in their table columns but not in
 * how a record is shown.
 */
#include "cmd/policy.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <vector>

#include "cmd/run_steps.h"
#include "cmd/templates.h"
#include "framework/common/timefmt/timefmt.h"
#include "framework/ondrela/terminal/output.h"

namespace cmd {

namespace {

// A policy without a time shows an empty cell rather than a made-up date.
std::string TimeCell(const std::optional<timefmt::Time>& time) {
  return time ? timefmt::AsText(*time) : std::string();
}

// JSON output prints the record alone; otherwise SUCCESS, one table row and an empty line.
veyra::Result<> PrintPolicy(const vy::Policy& policy, OutputFormat format,
                            std::vector<std::string> headers, std::vector<std::string> row) {
  // A record that cannot be turned into JSON comes back as an error from PrintRecordJSON, with
  // nothing printed.
  if (format == OutputFormat::JSON) return PrintRecordJSON(vy::ToJSON(policy));
  PrintSuccessTable(std::move(headers), {std::move(row)});
  return {};
}

// The progress line of a policy command: `text` unless an output format is given.
ProgressLine PolicyProgress(OutputFormat format, std::string text) {
  // The closure owns its text because CallService calls it later, once the client exists. For
  // "json" or any other non-empty --output value it returns an empty string, which prints nothing.
  return [format, text = std::move(text)](const ServiceTarget&) {
    return ShowsProgress(format) ? text : std::string();
  };
}

}  // namespace

// The Key ID cell repeats the argument, while the other cells come from the fetched policy.
// Headers and cells pair up by position, six of each, so a column has to be added to or removed
// from both lists.
veyra::Result<> KGetPolicy(const std::string& keyID, OutputFormat format, vy::API& api) {
  auto policy = api.GetPolicy(vy::Context::Background(), keyID);
  if (!policy) return std::unexpected(policy.error());
  return PrintPolicy(
      *policy, format,
      {"Key ID", "Last Update", "Updated By", "Creation Date", "Created By", "Rotation Policy"},
      {keyID, TimeCell(policy->UpdatedAt), policy->UpdatedBy, TimeCell(policy->CreatedAt),
       policy->CreatedBy, std::to_string(policy->Rotation.Interval)});
}

// The table shows what the service returned, not what was asked for: the Interval cell is
// policy->Rotation.Interval, not `interval`. A failed call returns its error before any output,
// and CallService turns that into the FAILED block and kExitFailure.
veyra::Result<> KSetPolicy(const std::string& keyID, std::int32_t interval, OutputFormat format,
                           vy::API& api) {
  auto policy = api.SetPolicy(vy::Context::Background(), keyID, vy::ReturnMinimal, interval);
  if (!policy) return std::unexpected(policy.error());
  return PrintPolicy(*policy, format, {"Key ID", "Last Update", "Updated By", "Interval"},
                     {keyID, TimeCell(policy->UpdatedAt), policy->UpdatedBy,
                      std::to_string(policy->Rotation.Interval)});
}

CommandPtr VyPolicy(Context context) {
  auto command = std::make_unique<commandline::Command>();
  command->Use = "policy KEY_ID [command options]";
  command->Short = "policy";
  command->Long = "Manage policies that are associated with a key.";
  command->Example = "zorcloud vy policy get/set $KEY_ID";
  SetSubCommandTemplates(*command);
  // IncorrectUsage takes VyPolicy itself and builds a second command from it just to print the
  // usage.
  command->Run = [context](commandline::Command&, const std::vector<std::string>& args) -> int {
    if (args.size() == 1) return kExitOK;
    return IncorrectUsage(
        "Incorrect usage. To get/set a policy for a key, use get/set subcommands.\n", VyPolicy,
        context);
  };
  command->AddCommand(VyGetPolicy(context));
  command->AddCommand(VySetPolicy(context));
  return command;
}

CommandPtr VyGetPolicy(Context context) {
  auto output = std::make_shared<OutputOption>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "get KEY_ID [command options]";
  command->Short = "get policy list";
  command->Long = "Retrieve a list of policies that are associated with a specified key.";
  command->Example = "zorcloud vy policy get $KEY_ID";
  SetSubCommandTemplates(*command);
  output->Declare(command->PersistentFlags(), OutputUsage::SetToJSON);
  command->Run = [context, output](commandline::Command&,
                                   const std::vector<std::string>& args) -> int {
    // Checked before CallService, so a wrong argument count neither opens a connection nor
    // refreshes the token.
    if (args.size() != 1) {
      return IncorrectUsage(
          "Incorrect usage. To get a list of policies, provide KEY_ID as an argument.\n",
          VyGetPolicy, context);
    }
    const std::string& keyID = args.front();
    // Read in Run and not while the command is built, since the option has no value until the
    // arguments are parsed.
    const OutputFormat format = output->Format();
    // The worker may capture by reference because CallService runs it before returning; a worker
    // kept for later would need its own copies.
    return CallService(
        context,
        PolicyProgress(format,
                       fmt::format("Retrieving policy details for key ID: {}...\n\n", keyID)),
        [&](vy::API& api) { return KGetPolicy(keyID, format, api); });
  };
  return command;
}

CommandPtr VySetPolicy(Context context) {
  struct Options {
    OutputOption output;
    int interval = 1;
    std::string setType;
  };
  // Shared with Run because the flags hold pointers into it: the object has to outlive this
  // function.
  auto options = std::make_shared<Options>();
  auto command = std::make_unique<commandline::Command>();
  command->Use = "set KEY_ID [command options]";
  command->Short = "set policy";
  command->Long = "Replace the policy that is associated with a specified key.";
  command->Example = "zorcloud vy policy set $KEY_ID";
  SetSubCommandTemplates(*command);
  auto& flags = command->PersistentFlags();
  options->output.Declare(flags, OutputUsage::SetToJSON);
  flags.IntVarP(&options->interval, "policy", "p", 1,
                "Specify the rotation time interval (in months) for a key.");
  flags.StringVarP(&options->setType, "set-type", "", "",
                   "Specify the type of policy that you want to set. To set a rotation policy, "
                   "use --set-type rotation");
  (void)command->MarkFlagRequired("policy");
  (void)command->MarkFlagRequired("set-type");
  command->Run = [context, options](commandline::Command&,
                                    const std::vector<std::string>& args) -> int {
    if (args.size() != 1) {
      return IncorrectUsage("Incorrect usage. To set a policy, provide KEY_ID as an argument.\n",
                            VySetPolicy, context);
    }
    const std::string& keyID = args.front();
    const OutputFormat format = options->output.Format();
    return CallService(
        context,
        PolicyProgress(format,
                       fmt::format("Setting a rotation interval for key ID: {}...\n\n", keyID)),
        [&](vy::API& api) { return KSetPolicy(keyID, options->interval, format, api); });
  };
  return command;
}

}  // namespace cmd
