// What every resource area of the emulator shares: its options, the state with its lock and
// file, the clock, and the check that lets a request reach the key service.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/crypto.h"
#include "emulator/faults.h"
#include "emulator/state.h"

namespace emulator {

/// A whole decimal number from `min` to `max` and nothing else (no sign, no space), as the
/// emulator's options are read; `out` is set only then.
bool WholeNumber(std::string_view text, int min, int max, int& out);

/// The user every token of this emulator speaks for (the claims the host decodes).
struct Identity {
  std::string iam_id = "iam-EmulatorUser";
  std::string email = "user@example.com";
  std::string name = "Emulator User";
  std::string sub_type = "user";  ///< "ServiceId" makes the host see a service ID login
  std::string account = "0123456789abcdef0123456789abcdef";  ///< the "bss" account ID
  std::string uxs_account;                                   ///< the "uxs" account ID, may be empty
};

/// How an emulator runs.
struct Options {
  int port = 0;            ///< 0: a free port
  bool tls = true;         ///< HTTPS with a certificate from a CA made at start
  std::string ca_file;     ///< where to write that CA's certificate (empty: nowhere)
  std::string state_file;  ///< JSON mirror of the state (empty: memory only)
  std::string client_id = "od";
  std::string client_secret =
      "od";  ///< what the token service expects in basic client authorization
  std::vector<std::string> api_keys;        ///< accepted by the API-key grant
  std::vector<std::string> refresh_tokens;  ///< seeded as live refresh tokens
  std::chrono::seconds access_token_lifetime{20 * 60};
  std::chrono::seconds refresh_token_lifetime{30 * 24 * 3600};
  Identity user;
  std::function<Time()> clock;  ///< empty: the system clock
  /// The key pair of each new import token; empty: a new RSA-2048 pair for each.
  std::function<veyra::Result<RsaKeyPair>()> import_token_keys;
  /// Told of each served request ("POST /api/v2/keys 201"); never of headers or bodies.
  std::function<void(const std::string&)> request_log;
  /// Misbehaviour asked for, in the order given (see Faults).
  std::vector<Fault> faults;
};

/// The caller of a key service request, after its checks.
struct Caller {
  std::string iam_id;
  std::string instance;  ///< the "ondrela-instance" header, lower case
};

/// A key service handler: runs once the bearer token and the instance header were accepted.
using ServiceHandler =
    std::function<void(const httplib::Request&, httplib::Response&, const Caller&)>;

/// Shared by the resource areas for the life of one emulator.
class Context {
 public:
  Context(Options options, State& state)
      : options_(std::move(options)), state_(state), faults_(options_.faults) {
    if (!options_.state_file.empty()) file_.emplace(options_.state_file);
  }

  const Options& options() const { return options_; }
  State& state() { return state_; }
  Time Now() const { return options_.clock ? options_.clock() : Clock::now(); }
  veyra::Result<RsaKeyPair> ImportTokenKeys() const {
    return options_.import_token_keys ? options_.import_token_keys() : GenerateRsaKeyPair();
  }

  /// Mirrors the state to its file, if any. Call with the state's lock held, after a change.
  void Persist();

  /// Carries out the first fault asked for that matches the request, if any; true then, and
  /// the request is not to be handled.
  bool Misbehave(const httplib::Request& req, httplib::Response& res) {
    return faults_.Apply(req, res);
  }

  /// Wraps a key service handler with the checks every request passes: a fault asked for
  /// comes first (Misbehave), then a valid, unexpired bearer token from this token service
  /// (401 otherwise) and an "ondrela-instance" header naming a UUID (400 otherwise).
  httplib::Server::Handler Service(ServiceHandler handler);

 private:
  Options options_;
  State& state_;
  std::optional<StateFile> file_;
  Faults faults_;
};

}  // namespace emulator
