#include "cmd/run_steps.h"

#include <fmt/format.h>

#include <cctype>
#include <utility>

#include "framework/common/base64.h"
#include "framework/common/strconv/strconv.h"
#include "framework/common/system/seams.h"
#include "framework/common/text/text.h"
#include "framework/ondrela/env.h"
#include "framework/ondrela/error_kind.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/ondrela/terminal/ui.h"

namespace cmd {

namespace {

bool IsHex(std::string_view text) {
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// 8-4-4-4-12 hexadecimal groups joined by "-".
bool IsDashedUUID(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t dash : {8u, 13u, 18u, 23u}) {
    if (text[dash] != '-') return false;
  }
  return IsHex(text.substr(0, 8)) && IsHex(text.substr(9, 4)) && IsHex(text.substr(14, 4)) &&
         IsHex(text.substr(19, 4)) && IsHex(text.substr(24, 12));
}

bool IsUUIDBody(std::string_view text) {
  return (text.size() == 32 && IsHex(text)) || IsDashedUUID(text);
}

bool IsUUID(std::string_view text) {
  if (text.size() == 38) {
    return text.front() == '{' && text.back() == '}' && IsDashedUUID(text.substr(1, 36));
  }
  constexpr std::string_view kURN = "urn:uuid:";
  if (text.size() == 41 || text.size() == 45) {
    return text.starts_with(kURN) && IsUUIDBody(text.substr(kURN.size()));
  }
  return IsUUIDBody(text);
}

std::string InstanceHint() {
  return fmt::format(
      "To retrieve your instance ID, run {} to get the name of your Veyra service instance.\n"
      "Then run {} to retrieve your instance ID.",
      terminal::CommandColor("'zorcloud resource service-instances'"),
      terminal::CommandColor("'zorcloud resource service-instance <instance_name> --id'"));
}

// Only a clear true word turns certificate checks off. Anything else keeps them on; a clear
// false word says so as plainly as leaving it unset, and any other value is pointed out, since
// its author may think them off.
bool SkipVerify() {
  const std::string value = sys::Getenv("VY_SKIP_VERIFY");
  if (value.empty() || strconv::IsOffWord(value)) return false;
  if (strconv::IsOnWord(value)) return true;
  terminal::ErrOutput() << "VY_SKIP_VERIFY is set to a value other than 1, t, true, y, yes or "
                           "on: TLS certificate verification stays on\n";
  return false;
}

// The failure block every failure step prints: the red FAILED, an empty line, the error's text
// and `emptyLines` empty lines. A refused instance ID opens with an empty line and has the
// hint on finding the ID between its text and the empty lines.
int Failed(int status, const veyra::Error& error, int emptyLines) {
  std::ostream& out = terminal::Output();
  const bool instance = error.kind == ErrorKind::Instance;
  if (instance) out << "\n";
  out << terminal::FailureColor("FAILED") << "\n\n" << error.message << "\n";
  if (instance) out << "\n" << InstanceHint() << "\n";
  out << std::string(static_cast<std::size_t>(emptyLines), '\n');
  out.flush();
  return status;
}

}  // namespace

int IncorrectUsage(std::string_view message, CommandPtr (*newCommand)(Context),
                   const Context& context) {
  std::ostream& out = terminal::Output();
  out << message;
  // The usage goes to another stream; the message must come out first.
  out.flush();
  newCommand(context)->Usage();
  return kExitFailure;
}

veyra::Result<std::string> GetEndpoint(plugin::PluginContext& context) {
  const std::string private_addr = sys::Getenv("VY_PRIVATE_ADDR");
  if (!private_addr.empty()) return private_addr;

  const std::string target = context.PluginConfig().GetString("TARGET_REGION").value_or("");
  const std::string region = target.empty() ? context.CurrentRegion().Name : target;
  if (const std::string* endpoint = LookupEndpoint(region)) return *endpoint;
  return veyra::Fail("Veyra is not yet available in the region that you are logged in to.");
}

veyra::Result<std::string> CheckValidInstance(std::string_view vyInstanceID) {
  std::string id(vyInstanceID);
  if (id.empty()) id = sys::Getenv("VY_INSTANCE_ID");
  if (id.empty()) {
    return veyra::Fail(
        "You must specify an instance ID by using an environment variable or the '-i, "
        "--instance-id' flag.",
        ErrorKind::Instance);
  }
  if (!IsUUID(id)) {
    return veyra::Fail(fmt::format("Instance ID: '{}' is not a valid uuid.", id),
                       ErrorKind::Instance);
  }
  return id;
}

std::expected<ServiceTarget, int> EndpointAndInstance(plugin::PluginContext& context,
                                                      std::string_view vyInstanceID) {
  auto endpoint = GetEndpoint(context);
  if (!endpoint) {
    // The key commands show a region without an endpoint as a bare line, without FAILED.
    terminal::Output() << endpoint.error().message << "\n\n";
    return std::unexpected(kExitFailure);
  }
  auto instanceID = CheckValidInstance(vyInstanceID);
  if (!instanceID) return std::unexpected(ErrExit(kExitFailure, instanceID.error()));
  return ServiceTarget{std::move(*endpoint), std::move(*instanceID)};
}

bool CheckBase64(std::string_view text) { return text.empty() || b64::DecodeStd(text).has_value(); }

veyra::Result<> CheckAAD(const std::vector<std::string>& aad) {
  std::string_view message;
  if (aad.size() > 126) {
    message = "Supplied AAD must be fewer than 126 strings separated by spaces.";
  } else {
    for (const std::string& text : aad) {
      if (text.size() > 255) {
        message = "Supplied AAD cannot be longer than 255 characters per string.";
        break;
      }
    }
  }
  if (message.empty()) return {};
  return veyra::Fail(std::string(message), ErrorKind::AAD);
}

veyra::Result<> CheckAADText(std::string_view aad) {
  // The service reads AAD as text: bytes that are not UTF-8 would be replaced on the way, and
  // another AAD with the same replacement would then unwrap.
  if (text::ValidUTF8(aad)) return {};
  return veyra::Fail("Supplied AAD must be valid UTF-8 text.");
}

std::vector<std::string> SplitAAD(std::string_view aad) {
  const std::string trimmed = text::TrimSpace(aad);
  std::vector<std::string> texts;
  std::string_view rest = trimmed;
  for (std::size_t at = rest.find(", "); at != std::string_view::npos; at = rest.find(", ")) {
    texts.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + 2);
  }
  texts.emplace_back(rest);
  return texts;
}

veyra::Result<std::vector<std::string>> CheckedAAD(std::string_view aad) {
  std::vector<std::string> aadList = SplitAAD(aad);
  if (auto checked = CheckAAD(aadList); !checked) return std::unexpected(checked.error());
  return aadList;
}

veyra::Result<int> MaxAttempts() {
  const std::string value = sys::Getenv("VY_MAX_ATTEMPTS");
  if (value.empty()) return 1;
  if (value.size() <= 2 && value.find_first_not_of("0123456789") == std::string::npos) {
    const int attempts = std::stoi(value);
    if (attempts >= 1 && attempts <= http::retry::kMaxAttempts) return attempts;
  }
  return veyra::Fail(fmt::format("VY_MAX_ATTEMPTS must be a whole number from 1 to {}.",
                                 http::retry::kMaxAttempts),
                     ErrorKind::Attempts);
}

veyra::Result<std::unique_ptr<vy::API>> NewVYApi(plugin::PluginContext& context,
                                                 const std::string& endpoint,
                                                 const std::string& instanceID) {
  // Before the connection opened ahead below and the refresh: a refusal sends nothing.
  auto attempts = MaxAttempts();
  if (!attempts) return std::unexpected(attempts.error());

  vy::ClientConfig config;
  config.BaseURL = endpoint;
  config.InstanceID = instanceID;
  // The trace asks for the level that also tells the retries; it dumps what level 1 dumps.
  config.Verbose = ondrela::TraceOn() ? 2 : 1;
  config.MaxAttempts = *attempts;
  // 30 seconds, or the host's ZORCLOUD_HTTP_TIMEOUT: the token exchange has the same limit.
  config.Timeout = static_cast<double>(ondrela::HTTPTimeLimit().count());

  vy::Transport transport = vy::DefaultTransport();
  transport.DisableKeepAlives = true;
  transport.MaxIdleConnsPerHost = -1;
  transport.UseEnvironmentProxy = false;
  transport.InsecureSkipVerify = SkipVerify();

  // The key service's connection is opened while the token exchange runs: both addresses are
  // known now, and the request needs both. A refresh that fails drops it unused.
  http::Preconnection warm = vy::Preconnect(config, transport);
  auto authorization = context.RefreshIAMToken(*attempts);
  if (!authorization) return std::unexpected(authorization.error());
  config.Authorization = *authorization;

  auto api = vy::NewWithLogger(config, transport, nullptr);
  if (!api) return std::unexpected(api.error());
  api->KeepWarm(std::move(warm));
  return std::make_unique<vy::API>(std::move(*api));
}

bool ShowsItsOwnText(const veyra::Error& error) {
  return error.kind == ErrorKind::Attempts || error.kind == ondrela::ErrorKind::Lock;
}

std::expected<std::unique_ptr<vy::API>, int> NewClient(plugin::PluginContext& context,
                                                       const ServiceTarget& target) {
  auto api = NewVYApi(context, target.endpoint, target.instanceID);
  if (!api) {
    if (ShowsItsOwnText(api.error())) return std::unexpected(ErrExit(kExitFailure, api.error()));
    return std::unexpected(ErrExit(kExitFailure, veyra::Error{"Internal Error, try again."}));
  }
  return std::move(*api);
}

int CallService(const Context& context, const ProgressLine& progress,
                const ServiceWorker& worker) {
  auto target = EndpointAndInstance(*context.plugin, *context.instanceOption);
  if (!target) return target.error();
  auto api = NewClient(*context.plugin, *target);
  if (!api) return api.error();
  terminal::Output() << progress(*target);
  if (auto done = worker(**api); !done) return ErrExit(kExitFailure, done.error());
  return kExitOK;
}

void PrintJSON(const gojson::Ordered& value) {
  terminal::Output() << gojson::MarshalIndent(value, "", "\t") << "\n";
}

void PrintJSON(const gojson::Sorted& value) {
  terminal::Output() << gojson::MarshalIndent(value, "", "\t") << "\n";
}

veyra::Result<> PrintRecordJSON(const veyra::Result<gojson::Ordered>& json) {
  if (!json) return std::unexpected(json.error());
  PrintJSON(*json);
  return {};
}

void PrintSuccessTable(std::vector<std::string> headers,
                       std::vector<std::vector<std::string>> rows) {
  std::ostream& out = terminal::Output();
  out << terminal::SuccessColor("SUCCESS") << "\n\n";
  auto table = terminal::NewStdUI()->Table(std::move(headers));
  for (std::vector<std::string>& row : rows) table->Add(std::move(row));
  table->Print();
  out << "\n";
}

int ErrExit(int status, const veyra::Error& error) { return Failed(status, error, 1); }

int EnvelopeFailure(const veyra::Error& error) {
  return Failed(kExitFailure, error, error.kind == ErrorKind::AAD ? 3 : 1);
}

int PreRunFailure(int status, const veyra::Error& error) {
  return Failed(status, error, error.kind == ErrorKind::Instance ? 0 : 2);
}

}  // namespace cmd
