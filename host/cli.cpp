/*
 * Parses the host's command line and passes each command on to the session or plugin functions.
 * Control runs from the entry point through one dispatcher to a handler, and each handler returns
 * either an exit status or an error. Errors travel up unprinted and become a message and status 1
 * in a single place. No state is kept here between calls.
 */
#include "host/cli.h"

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "framework/common/error.h"
#include "framework/ondrela/env.h"
#include "host/plugins.h"
#include "host/session.h"

namespace host {

// Printed verbatim, so line breaks and column alignment are part of the output. The commands and
// options named here are matched as separate literals in Dispatch, RunPluginCommand and RunLogin;
// a change to one needs the same change there.
const char* const kUsage = R"(Usage: zorcloud COMMAND [arguments...]

The least host that drives the veyra plugin: it keeps the session in the host's
configuration directory and starts the installed plugin for every use.

Commands:
  login --endpoint URL --apikey KEY [--region REGION]
                           Exchange an API key at the token service at URL and store the
                           session. "--apikey @FILE" reads the key from FILE; without
                           --apikey the key is taken from ZORCLOUD_API_KEY.
  logout                   Clear the stored session.
  plugin install PATH      Install the plugin binary at PATH.
  plugin metadata NAME     Show the metadata that the installed plugin NAME reports.
  vy [WORDS...]            Run the veyra plugin, for example "zorcloud vy list".
  help                     Show this text.

Environment:
  ZORCLOUD_CONFIG_HOME     the configuration directory (default: ~/.zorcloud if it
                           exists, else ~/.ondrela)
  SSL_CERT_FILE            the trust store for HTTPS
)";

namespace {

// Options of the form "--name VALUE" or "--name=VALUE"; every option takes a value.
veyra::Result<std::map<std::string, std::string>> ParseOptions(
    const std::vector<std::string>& words, const std::vector<std::string>& known,
    std::string_view command) {
  // Keyed by the name without its dashes. An option given twice keeps the last value, and one that
  // was not given has no entry, which callers can tell apart from an empty value.
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!word.starts_with("--")) {
      return veyra::Fail(fmt::format("{} takes no argument '{}'", command, word));
    }
    std::string name = word.substr(2);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    bool isKnown = false;
    for (const auto& k : known) isKnown = isKnown || k == name;
    // Checked before a value is fetched, so an unknown option at the end of the line is reported
    // as unknown and not as lacking a value.
    if (!isKnown) return veyra::Fail(fmt::format("{} has no option --{}", command, name));
    if (!value) {
      if (i + 1 >= words.size()) return veyra::Fail(fmt::format("--{} needs a value", name));
      // Moves the index past the value, so the loop does not read it as an option. The next word
      // is taken whatever it looks like: "--region --apikey" sets region to "--apikey".
      value = words[++i];
    }
    values[name] = *value;
  }
  return values;
}

// The API key from "--apikey KEY", "--apikey @FILE" or the environment.
veyra::Result<std::string> ApiKey(const std::map<std::string, std::string>& options) {
  auto it = options.find("apikey");
  // The environment is consulted only when the option is absent. "--apikey=" therefore ends in the
  // error below even if ZORCLOUD_API_KEY is set.
  std::string key = it != options.end() ? it->second : ondrela::EnvAPIKey.Get();
  // Applies to a key from the environment as well, so ZORCLOUD_API_KEY may also hold "@FILE".
  if (key.starts_with("@")) {
    std::string path = key.substr(1);
    std::ifstream in(path, std::ios::binary);
    if (!in) return veyra::Fail(fmt::format("cannot read the API key file {}", path));
    std::ostringstream text;
    text << in.rdbuf();
    key = text.str();
    // Editors and echo end a file with a newline that is not part of the key: "abc \r\n" becomes
    // "abc". Leading blanks and other characters stay, and a file of nothing but these characters
    // counts as no key.
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' '))
      key.pop_back();
  }
  if (key.empty()) {
    return veyra::Fail("login needs an API key: --apikey KEY, --apikey @FILE or ZORCLOUD_API_KEY");
  }
  return key;
}

// Checks the options, the endpoint and the key before Login is called, so a mistake on the command
// line ends the command first. A missing region is passed on as an empty string.
veyra::Result<int> RunLogin(const std::vector<std::string>& words, std::ostream& out) {
  auto options = ParseOptions(words, {"endpoint", "apikey", "region"}, "login");
  if (!options) return std::unexpected(options.error());
  auto endpoint = options->find("endpoint");
  if (endpoint == options->end() || endpoint->second.empty()) {
    return veyra::Fail("login needs the token service address: --endpoint URL");
  }
  auto key = ApiKey(*options);
  if (!key) return std::unexpected(key.error());
  std::string region = options->contains("region") ? options->at("region") : "";

  // Written before the exchange, so this line stands on the output even when the login then fails.
  out << "Logging in at " << endpoint->second << "...\n";
  auto summary = Login(LoginRequest{endpoint->second, *key, region});
  if (!summary) return std::unexpected(summary.error());
  out << "OK\n\n";
  out << "User:           " << (summary->user.empty() ? "(unknown)" : summary->user) << "\n";
  out << "Token service:  " << summary->endpoint << "\n";
  out << "Region:         " << (summary->region.empty() ? "(none)" : summary->region) << "\n";
  return 0;
}

// The installed name is fixed, whatever the file at PATH is called, whereas metadata accepts the
// name of another plugin.
veyra::Result<int> RunPluginCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.empty())
    return veyra::Fail("plugin needs a sub-command: install PATH or metadata NAME");
  const std::string& sub = words[0];
  if (sub == "install") {
    if (words.size() != 2) return veyra::Fail("plugin install needs exactly one PATH");
    auto installed = InstallPlugin(words[1], kVeyraPlugin);
    if (!installed) return std::unexpected(installed.error());
    out << "OK\nPlugin " << kVeyraPlugin << " installed as " << *installed << "\n";
    return 0;
  }
  if (sub == "metadata") {
    if (words.size() != 2) return veyra::Fail("plugin metadata needs exactly one plugin NAME");
    auto metadata = PluginMetadata(words[1]);
    if (!metadata) return std::unexpected(metadata.error());
    out << *metadata << "\n";
    return 0;
  }
  return veyra::Fail(fmt::format("unknown plugin sub-command '{}'", sub));
}

veyra::Result<int> Dispatch(const std::vector<std::string>& args, std::ostream& out) {
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    out << kUsage;
    return 0;
  }
  const std::string& command = args[0];
  // The test for empty arguments above makes begin() + 1 valid.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "login") return RunLogin(rest, out);
  if (command == "logout") {
    if (!rest.empty()) return veyra::Fail("logout takes no arguments");
    if (auto done = Logout(); !done) return std::unexpected(done.error());
    out << "OK\nLogged out.\n";
    return 0;
  }
  if (command == "plugin") return RunPluginCommand(rest, out);
  if (command == "vy") {
    // The plugin writes to the same standard output from its own process; text still buffered here
    // would otherwise appear after the plugin's.
    out.flush();
    // Passes args, not rest: the plugin expects the namespace word "vy" first.
    return RunPlugin(kVeyraPlugin, args);
  }
  return veyra::Fail(fmt::format("'{}' is not a zorcloud command; see 'zorcloud --help'", command));
}

}  // namespace

int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto status = Dispatch(args, out);
  // Flushed before the error is written, so that confirmations come ahead of the message when both
  // streams reach one terminal.
  out.flush();
  if (!status) {
    err << "zorcloud: " << status.error().message << "\n";
    return 1;
  }
  return *status;
}

}  // namespace host
