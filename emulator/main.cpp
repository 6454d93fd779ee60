// veyra-emulator: the Veyra key service and the platform's token service on 127.0.0.1, for
// trying the plugin and scripts against it without a cloud account.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/crypto.h"
#include "emulator/server.h"
#include "framework/common/file_helpers/file_helpers.h"
#include "framework/common/system/parent.h"
#include "framework/common/system/seams.h"

namespace {

// Runs the emulator as a command-line program. ParseArgs turns the words into an Args, reading key
// files as it meets their options; main then adds what comes from the environment and the log
// sink, and hands the options to Emulator::Start. The serving happens on the emulator's own
// threads while the main thread only waits for a stop signal. The order in main matters: signal
// mask and parent watch are set before the first serving thread exists, and the address is printed
// only after Start has succeeded.
constexpr std::string_view kUsage = R"(Usage: veyra-emulator [options]

Runs the Veyra key service (/api/v2/...) and the platform's token service (/identity/token)
on 127.0.0.1, keeping keys in memory. When ready it prints its address on one line, for
example https://127.0.0.1:43211, and serves until it gets SIGINT or SIGTERM.

Options:
  --port N             listen on port N (default: a free port)
  --ca-file FILE       write the certificate of the CA that signs the server's certificate to
                       FILE (mode 0600); point the plugin at it with SSL_CERT_FILE=FILE
                       (curl: --cacert FILE)
  --http               serve plain HTTP instead of HTTPS
  --state FILE         keep the state in FILE across runs (loaded at start, saved after each
                       change); a FILE that cannot be parsed stops the start and is left as is
  --api-key KEY        accept KEY in the API-key grant (may be repeated)
  --api-key-file FILE  accept each non-empty line of FILE as an API key, which keeps the keys
                       out of the process list (may be repeated)
  --refresh-token TOK  accept TOK as a refresh token once (may be repeated)
  --token-lifetime S   access tokens expire after S seconds (default 1200)
  --email EMAIL        the "email" claim of issued tokens (default user@example.com)
  --account ID         the account ("bss" claim) of issued tokens
  --import-token-key FILE
                       give every import token the RSA key pair of the private key (PEM, at
                       least 2048 bits) in FILE instead of making a new pair for each, which
                       is slow (for tests)
  --fault METHOD:PATH:COUNT:WHAT
                       misbehave on purpose: the first COUNT requests whose method is METHOD
                       (or any, for *) and whose path begins with PATH are not acted on;
                       instead WHAT is done (may be repeated; the first rule that matches and
                       has requests left applies):
                         STATUS        answer that status (400 to 599) with an error body
                         STATUS/AFTER  the same with a Retry-After: AFTER header (seconds or
                                       an HTTP date)
                         close         close the connection once the request has been read
                         stall         answer nothing until the client gives up
                       for example --fault GET:/api/v2/keys:2:429/1 or
                       --fault POST:/identity/token:1:close
  --parent PID         end when the process PID, which started this one, ends (a test that
                       dies leaves no emulator behind); PID must be the parent's
  --quiet              do not report served requests on standard error
  --help               show this text

The token service expects basic client authorization "od" with the secret from
VY_IAM_CLIENT_SECRET (default "od"), as the plugin sends it.
)";

// What the command line asked for: `options` is passed on to the emulator, while the other fields
// steer main alone.
struct Args {
  emulator::Options options;
  int parent = 0;  // 0: none given
  bool quiet = false;
  bool help = false;
};

// The key pair every import token gets, from the private key in `path`.
bool ReadImportTokenKey(const std::string& path, emulator::Options& options) {
  auto text = file_helpers::ReadFile(path);
  // A failed read is turned into a failed pair, so the one check below reports an unreadable file
  // and an unusable key alike, each with its own message.
  auto pair = text ? emulator::RsaKeyPairFromPem(*text)
                   : veyra::Result<emulator::RsaKeyPair>(std::unexpected(text.error()));
  if (!pair) {
    std::cerr << "veyra-emulator: --import-token-key " << path << ": " << pair.error().message
              << "\n";
    return false;
  }
  // The lambda owns the pair and returns a copy on each call, so it can serve import tokens for as
  // long as the options live, and each token gets the same key.
  options.import_token_keys = [pair = std::move(*pair)] { return pair; };
  return true;
}

// The API keys of a key file: its non-empty lines, without a trailing carriage return.
bool ReadApiKeyFile(const std::string& path, std::vector<std::string>& keys) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "veyra-emulator: cannot read --api-key-file " << path << "\n";
    return false;
  }
  // Counts the keys of this file alone, since `keys` may already hold some from --api-key or an
  // earlier file.
  std::size_t found = 0;
  for (std::string line; std::getline(in, line);) {
    // Stripped before the test for emptiness, so a blank line of a CRLF file, read as a lone "\r",
    // is skipped too instead of becoming a key. A last line without a newline still counts.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    keys.push_back(std::move(line));
    ++found;
  }
  // Reaching the end of the file also ends the loop, so only bad() tells a read error from a
  // normal finish. A file without a key is refused, so a wrong or empty file shows at start and
  // not as refused logins later.
  if (in.bad() || found == 0) {
    std::cerr << "veyra-emulator: --api-key-file " << path << " holds no API key\n";
    return false;
  }
  return true;
}

// Parses the command line; false (after a message on standard error) for a bad one.
bool ParseArgs(int argc, char** argv, Args& args) {
  std::vector<std::string> words(argv + 1, argv + argc);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string flag = words[i];
    std::string value;
    bool has_value = false;
    // Splits at the first "=" only, so a value may contain more of them: "--state=/tmp/a=b" gives
    // the flag "--state" and the value "/tmp/a=b". Words without the leading "--" are left whole.
    if (auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag.resize(eq);
      has_value = true;
    }
    // Fetches the value of the current flag: the part after "=", or else the next word, which
    // moves `i` on so that the loop doesn't read it as an option. The next word is taken whatever
    // it looks like: in "--port --quiet" the value is "--quiet", which the number check then
    // refuses.
    auto take = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= words.size()) {
        std::cerr << "veyra-emulator: " << flag << " needs a value\n";
        return false;
      }
      value = words[++i];
      return true;
    };
    emulator::Options& o = args.options;
    if (flag == "--help" || flag == "-h") {
      args.help = true;
    } else if (flag == "--http") {
      o.tls = false;
    } else if (flag == "--quiet") {
      args.quiet = true;
    } else if (flag == "--port") {
      if (!take()) return false;
      // 0 is accepted and means the same as leaving the option out: a free port.
      if (!emulator::WholeNumber(value, 0, 65535, o.port)) {
        std::cerr << "veyra-emulator: --port needs a number from 0 to 65535\n";
        return false;
      }
    } else if (flag == "--parent") {
      if (!take()) return false;
      // The range starts at 1, which keeps 0 free to mean that no parent was given.
      if (!emulator::WholeNumber(value, 1, std::numeric_limits<int>::max(), args.parent)) {
        std::cerr << "veyra-emulator: --parent needs a process ID\n";
        return false;
      }
    } else if (flag == "--token-lifetime") {
      int seconds = 0;
      if (!take()) return false;
      if (!emulator::WholeNumber(value, 1, 365 * 24 * 3600, seconds)) {
        std::cerr << "veyra-emulator: --token-lifetime needs a positive number of seconds\n";
        return false;
      }
      o.access_token_lifetime = std::chrono::seconds(seconds);
    } else if (flag == "--fault") {
      if (!take()) return false;
      auto fault = emulator::ParseFault(value);
      if (!fault) {
        std::cerr << "veyra-emulator: --fault " << fault.error().message << "\n";
        return false;
      }
      // Appended in command-line order, which Faults::Apply relies on: the first matching rule
      // with requests left wins.
      o.faults.push_back(std::move(*fault));
    } else if (flag == "--api-key-file") {
      if (!take() || !ReadApiKeyFile(value, o.api_keys)) return false;
    } else if (flag == "--import-token-key") {
      if (!take() || !ReadImportTokenKey(value, o)) return false;
    } else if (flag == "--ca-file" || flag == "--state" || flag == "--api-key" ||
               flag == "--refresh-token" || flag == "--email" || flag == "--account") {
      if (!take()) return false;
      // Catches "--state=" as well as an empty word. For the file options an empty string already
      // means that none is wanted, so it would pass silently as if the option had not been given.
      if (value.empty()) {
        std::cerr << "veyra-emulator: " << flag << " needs a non-empty value\n";
        return false;
      }
      if (flag == "--ca-file") o.ca_file = value;
      if (flag == "--state") o.state_file = value;
      if (flag == "--api-key") o.api_keys.push_back(value);
      if (flag == "--refresh-token") o.refresh_tokens.push_back(value);
      if (flag == "--email") o.user.email = value;
      if (flag == "--account") o.user.account = value;
    } else {
      std::cerr << "veyra-emulator: unknown option " << words[i]
                << "\nRun 'veyra-emulator --help' for usage.\n";
      return false;
    }
  }
  return true;
}

}  // namespace

// Exits with 2 for a bad command line, 1 when the emulator cannot start, and 0 after --help or a
// stop signal.
int main(int argc, char** argv) {
  Args args;
  if (!ParseArgs(argc, argv, args)) return 2;
  if (args.help) {
    std::cout << kUsage;
    return 0;
  }
  // A variable that is set but empty counts as unset, which keeps the default secret.
  if (auto secret = sys::env().Lookup("VY_IAM_CLIENT_SECRET"); secret && !secret->empty()) {
    args.options.client_secret = *secret;
  }
  if (!args.quiet) {
    // Called from several serving threads at once; writing each line with a single fprintf keeps
    // lines from mixing, as stdio locks the stream for the call. With --quiet the function stays
    // empty and Listen installs no logger.
    args.options.request_log = [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
    };
  }

  // The signals are taken by this thread alone; the serving threads inherit the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // sigwait needs its signals blocked. One that arrives while the emulator is still starting stays
  // pending and is taken as soon as main gets to sigwait.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A shell starts background jobs with SIGINT ignored; this program still stops on it.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  // Writing to a connection or pipe whose reader has gone then fails with an error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);

  // Set before the serving threads start: the signal reaches the process, and the thread that
  // waits for the stop signals takes it.
  if (args.parent != 0 && !sys::EndWithParent(args.parent)) {
    std::cerr << "veyra-emulator: the process " << args.parent
              << " that started it has ended, or cannot be watched\n";
    return 1;
  }
  auto emulator = emulator::Emulator::Start(args.options);
  if (!emulator) {
    std::cerr << "veyra-emulator: " << emulator.error().message << "\n";
    return 1;
  }
  // The server is already accepting here, and with port 0 the port is known, so whoever started
  // the program can take this line as the sign that it is ready. std::endl flushes it, or a reader
  // on a pipe would wait for it.
  std::cout << (*emulator)->Address() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  // Stop() would wait for every idle keep-alive connection to time out (up to 5 s); a client
  // that keeps one open must not hold the stop. Leaving with the state's lock held cuts no
  // change or save in half; requests still in flight end with their connections.
  auto quiet = (*emulator)->Quiesce();
  std::cout.flush();
  // Skips destructors, among them ~Emulator, whose Stop() would join the serving thread. It need
  // not write out buffered output either, hence the flush before it.
  std::_Exit(0);
}
