// The typed client of the Veyra key service's REST interface (version 2): its configuration,
// construction, and the request pipeline every operation goes through (URL, Authorization
// value, the exchange bound to the caller's context and made again when the configuration and
// the operation allow, the traffic dump, and the reading of the reply). The operations are
// defined beside their records: key_operations.cpp, policy_operations.cpp and
// import_token_operations.cpp.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/common/error.h"
#include "framework/common/gojson/gojson.h"
#include "framework/common/http/http.h"
#include "framework/common/http/retry.h"
#include "framework/common/url/url.h"
#include "veyra-client/auth_token.h"
#include "veyra-client/context.h"
#include "veyra-client/dump.h"
#include "veyra-client/import_token.h"
#include "veyra-client/key.h"
#include "veyra-client/logger.h"
#include "veyra-client/policy.h"

namespace vy {

/// Configuration of a client.
struct ClientConfig {
  std::string BaseURL;        ///< scheme and host of the service, without "/api/v2"
  std::string Authorization;  ///< whole Authorization value ("Bearer <token>"), used verbatim
  std::string APIKey;         ///< platform API key, exchanged only when nothing else applies
  std::string TokenURL;       ///< token service endpoint of that exchange
  std::string InstanceID;     ///< the service instance, sent on every request
  std::int32_t Verbose = 0;   ///< dump level 0..4 (see dumpers)
  double Timeout = 0;         ///< seconds per exchange; 0 means 30, negative means no limit
  /// Attempts per exchange, 1 to 10: an exchange that failed is made again when that is safe
  /// for its operation (see http::retry), each attempt with the whole time limit. From dump
  /// level 2 on, each retry is written through the logger, redacted as the level redacts.
  std::int32_t MaxAttempts = 1;
};

/// Sends one request with the options the client chose for it.
using RoundTripper =
    std::function<veyra::Result<http::Response>(const http::Request&, const http::Options&)>;

/// How a client reaches the service.
struct Transport {
  bool DisableKeepAlives = true;     ///< a new connection for every request
  int MaxIdleConnsPerHost = -1;      ///< idle connections kept per host (-1: none)
  bool InsecureSkipVerify = false;   ///< skip verification of the server's chain and host name
  bool UseEnvironmentProxy = false;  ///< honour the proxy variables of the environment
  RoundTripper RoundTrip;            ///< http::Do when empty; tests put a fake here
};

/// The transport used when none is given: no keep-alive, no idle connections, default
/// certificate verification against the system's trust store, no proxy.
Transport DefaultTransport();

/// The transport and the time limit of one whole exchange.
struct HttpClient {
  vy::Transport Transport;
  std::chrono::nanoseconds Timeout{0};  ///< zero or negative: no limit
  int MaxRedirects = 10;
};

/// Header set: name (as stored) to its list of values.
using Header = std::map<std::string, std::vector<std::string>>;

/// Indexes preferHeaders: how much the service returns from a change.
enum PreferReturn : int {
  ReturnMinimal = 0,
  ReturnRepresentation = 1,
};

/// Values of the "Prefer" request header, indexed by PreferReturn.
inline const std::array<std::string, 2> preferHeaders = {"return=minimal", "return=representation"};

/// The additional "Prefer" header for a return preference; fails for a value outside
/// preferHeaders.
veyra::Result<Header> PreferHeader(PreferReturn prefer);

/// One message of a key service error reply.
struct VYErrorMsg {
  std::string Message;  ///< "errorMsg"
};

/// A key service error reply.
struct VYError {
  std::vector<VYErrorMsg> Resources;  ///< "resources"
};

/// A token service error reply.
struct IAMError {
  std::string Code;     ///< "errorCode"
  std::string Message;  ///< "errorMessage"
};

/// Where a 200/201 reply is decoded: fills the caller's record from the parsed body.
using ResponseRecord = std::function<veyra::Result<>(const gojson::Ordered&)>;

/// Plaintext and ciphertext as a key action returns them.
struct KeyActionTexts {
  std::string PlainText;
  std::string CipherText;
};

/// The key service client: made by New or NewWithLogger, used through its operations.
/// Operations of one client must not run concurrently.
class API {
 public:
  /// Hands the client the connection opened ahead for it (see Preconnect below), which its first
  /// request then uses.
  void KeepWarm(http::Preconnection warm) { warm_ = std::move(warm); }

  // Keys.
  /// Creates a key the service generates; returns the first key of the reply.
  veyra::Result<Key> CreateKey(const Context& ctx, std::string_view name,
                               const std::optional<timefmt::Time>& expiration, bool extractable);
  veyra::Result<Key> CreateRootKey(const Context& ctx, std::string_view name,
                                   const std::optional<timefmt::Time>& expiration);
  veyra::Result<Key> CreateStandardKey(const Context& ctx, std::string_view name,
                                       const std::optional<timefmt::Time>& expiration);
  /// Creates a key from key material; the encrypted nonce and IV go along only when the
  /// payload, nonce and IV are all given.
  veyra::Result<Key> CreateImportedKey(const Context& ctx, std::string_view name,
                                       const std::optional<timefmt::Time>& expiration,
                                       std::string_view payload, std::string_view encrypted_nonce,
                                       std::string_view iv, bool extractable);
  veyra::Result<Key> CreateImportedRootKey(const Context& ctx, std::string_view name,
                                           const std::optional<timefmt::Time>& expiration,
                                           std::string_view payload,
                                           std::string_view encrypted_nonce, std::string_view iv);
  veyra::Result<Key> CreateImportedStandardKey(const Context& ctx, std::string_view name,
                                               const std::optional<timefmt::Time>& expiration,
                                               std::string_view payload);
  /// Lists keys; a limit of 0 asks for 2000.
  veyra::Result<Keys> GetKeys(const Context& ctx, std::int32_t limit, std::int32_t offset);
  /// Reads one key.
  veyra::Result<Key> GetKey(const Context& ctx, std::string_view id);
  /// Deletes a key; returns the first key of the reply, or nothing when the reply has none.
  veyra::Result<std::optional<Key>> DeleteKey(const Context& ctx, std::string_view id,
                                              PreferReturn prefer);
  /// Wraps base64 plaintext under a root key; returns the ciphertext.
  veyra::Result<std::string> Wrap(const Context& ctx, std::string_view id,
                                  std::string_view plaintext, const std::vector<std::string>* aad);
  /// Has the service generate and wrap a data key; returns its plaintext and ciphertext.
  veyra::Result<KeyActionTexts> WrapCreateDEK(const Context& ctx, std::string_view id,
                                              const std::vector<std::string>* aad);
  /// Unwraps; returns the plaintext only.
  veyra::Result<std::string> Unwrap(const Context& ctx, std::string_view id,
                                    std::string_view ciphertext,
                                    const std::vector<std::string>* aad);
  /// Unwraps; returns the plaintext and the rewrapped ciphertext (empty when none came).
  veyra::Result<KeyActionTexts> UnwrapV2(const Context& ctx, std::string_view id,
                                         std::string_view ciphertext,
                                         const std::vector<std::string>* aad);
  /// Rotates a root key, with new key material when `payload` is not empty.
  veyra::Result<> Rotate(const Context& ctx, std::string_view id, std::string_view payload);

  // Policies.
  /// Reads a key's policies; returns the first.
  veyra::Result<Policy> GetPolicy(const Context& ctx, std::string_view id);
  /// Replaces a key's rotation policy; returns the first policy of the reply.
  veyra::Result<Policy> SetPolicy(const Context& ctx, std::string_view id, PreferReturn prefer,
                                  std::int32_t rotation_interval);

  // Import tokens (the instance ID arguments are not sent: every request names the instance).
  veyra::Result<ImportTokenMetadata> CreateImportToken(const Context& ctx,
                                                       std::string_view instance_id,
                                                       std::int32_t expiration,
                                                       std::int32_t max_retrievals);
  veyra::Result<ImportTokenKeyResponse> GetImportTokenTransportKey(const Context& ctx,
                                                                   std::string_view instance_id);

 private:
  friend veyra::Result<API> NewWithLogger(const ClientConfig& config,
                                          std::optional<vy::Transport> transport,
                                          std::shared_ptr<vy::Logger> logger);
  friend http::Preconnection Preconnect(const ClientConfig& config,
                                        std::optional<vy::Transport> transport);

  url::ParsedURL URL;  ///< BaseURL followed by "/api/v2/"
  vy::HttpClient HttpClient;
  vy::Header Headers;       ///< defaults of every service request
  vy::Dump Dump;            ///< chosen from dumpers by Verbose
  vy::ClientConfig Config;  ///< as given, Timeout defaulted
  vy::AuthToken AuthToken;  ///< filled by the API-key exchange
  std::shared_ptr<vy::Logger> Logger;
  http::Preconnection warm_;  ///< the connection opened ahead for the first request, if any

  // The request pipeline. Each operation says what sending its request twice would do.
  using Repeat = http::retry::Repeat;
  /// One service request under "/api/v2/<base>[/<id>]". Absent parts are nullptr/empty.
  veyra::Result<> doHTTPRequest(const Context& ctx, Repeat repeat, std::string_view method,
                                std::string_view base, std::string_view id,
                                const url::Values* query, const Header* headers,
                                const gojson::Ordered* body, const ResponseRecord& response);
  /// The same under "/api/v2/<base>/<id>/<second>".
  veyra::Result<> doPolicyHTTPRequest(const Context& ctx, Repeat repeat, std::string_view method,
                                      std::string_view base, std::string_view id,
                                      std::string_view second, const url::Values* query,
                                      const Header* headers, const gojson::Ordered* body,
                                      const ResponseRecord& response);
  /// The absolute URL of "<base>[/<id>]".
  veyra::Result<url::ParsedURL> apiURL(std::string_view base, std::string_view id) const;
  /// The absolute URL of "<base>[/<id>/<second>]".
  veyra::Result<url::ParsedURL> getPolicyApiURL(std::string_view base, std::string_view id,
                                                std::string_view second) const;
  /// The Authorization value of the next request (may exchange the API key).
  veyra::Result<std::string> getAccessToken(const Context& ctx);
  /// One exchange: send (again, as MaxAttempts and `repeat` allow), read, dump each attempt,
  /// classify the last; 200/201 bodies go to `response`.
  veyra::Result<> sendRequest(const Context& ctx, Repeat repeat, const http::Request& request,
                              const std::optional<std::string>& body,
                              const ResponseRecord& response);
  veyra::Result<> send(const Context& ctx, Repeat repeat, std::string_view method,
                       const url::ParsedURL& url, const Header* headers,
                       const gojson::Ordered* body, const ResponseRecord& response);
  veyra::Result<> runBound(const Context& ctx, Repeat repeat, const http::Request& request,
                           const std::optional<std::string>& body, const ResponseRecord& response);
  /// Creates the one key of `key`: the body a creation sends, the first key of the reply.
  veyra::Result<Key> postKey(const Context& ctx, Key key);
  veyra::Result<KeysActionRequest> wrapIt(const Context& ctx, std::string_view id,
                                          const std::string_view* plaintext,
                                          const std::vector<std::string>* aad);
  veyra::Result<KeysActionRequest> doKeysAction(const Context& ctx, Repeat repeat,
                                                std::string_view id, std::string_view action,
                                                const KeysActionRequest& request);
};

/// A client over `config` with the given transport (DefaultTransport() when absent) and the
/// default logger.
veyra::Result<API> New(const ClientConfig& config, std::optional<Transport> transport);
/// A client with a logger of the caller's (the default one, writing to standard output,
/// when absent).
veyra::Result<API> NewWithLogger(const ClientConfig& config, std::optional<Transport> transport,
                                 std::shared_ptr<Logger> logger);

/// Starts opening the connection that the first request of a client made from `config` and
/// `transport` will use (see http::Preconnect), before the client itself can be made (its
/// Authorization may still be on its way). Hand the result to API::KeepWarm; dropped instead,
/// the connection is closed unused. Nothing is opened for a transport with a RoundTrip of its
/// own, or for a configuration New would refuse.
http::Preconnection Preconnect(const ClientConfig& config, std::optional<Transport> transport);

/// Wipes every text inside a JSON value (bodies that carried key material or plaintexts).
void WipeStrings(gojson::Ordered& value);

/// A copy of a header set, each name with its own list.
Header cloneHeader(const Header& header);
/// Puts every name of `source` into `destination`, replacing lists already there.
Header& mergeHeaders(const Header& source, Header& destination);

}  // namespace vy
