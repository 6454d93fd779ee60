#include "veyra-client/client.h"

#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework/common/secret.h"
#include "framework/common/system/seams.h"
#include "veyra-client/json_fields.h"

namespace vy {
namespace {

constexpr std::string_view kCollectionMediaType = "application/vnd.zor.collection+json";
constexpr std::string_view kAPIKeyGrantType = "urn:zor:params:oauth:grant-type:apikey";

// Seconds to the nanoseconds of the time limit, the fraction dropped.
std::chrono::nanoseconds TimeLimit(double seconds) {
  double ns = seconds * 1e9;
  if (std::isnan(ns) || ns <= 0) return std::chrono::nanoseconds(0);
  if (ns >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    return std::chrono::nanoseconds::max();
  }
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

// The wrapper counts in milliseconds; a positive limit never rounds down to "no limit".
std::chrono::milliseconds WrapperTimeout(std::chrono::nanoseconds limit) {
  if (limit <= std::chrono::nanoseconds(0)) return std::chrono::milliseconds(0);
  if (limit == std::chrono::nanoseconds::max()) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(limit);
}

// One path segment: besides escaping, a segment of dots only is encoded so that reference
// resolution cannot read it as "." or ".." and leave the resource's path.
std::string Segment(std::string_view text) {
  std::string escaped = url::PathEscape(text);
  if (escaped == "." || escaped == "..") {
    std::string dots;
    for (std::size_t i = 0; i < escaped.size(); ++i) dots += "%2E";
    return dots;
  }
  return escaped;
}

void ReadVYError(const gojson::Ordered& value, VYError& error) {
  if (!value.is_object()) return;
  const gojson::Ordered* resources = gojson::Field(value, "resources");
  if (resources == nullptr || !resources->is_array()) return;
  for (const auto& item : *resources) {
    VYErrorMsg message;
    if (item.is_object()) (void)gojson::ReadString(item, "errorMsg", message.Message);
    error.Resources.push_back(std::move(message));
  }
}

void ReadIAMError(const gojson::Ordered& value, IAMError& error) {
  if (!value.is_object()) return;
  (void)gojson::ReadString(value, "errorCode", error.Code);
  (void)gojson::ReadString(value, "errorMessage", error.Message);
}

// The text of a failure reply: the service's message, the token service's code and message,
// or the body as received.
std::string FailureText(const std::string& body) {
  if (body.find("errorMsg") != std::string::npos) {
    VYError error;
    if (auto parsed = gojson::Parse(body)) ReadVYError(*parsed, error);
    if (!error.Resources.empty() && !error.Resources.front().Message.empty()) {
      return error.Resources.front().Message;
    }
  }
  if (body.find("errorCode") != std::string::npos) {
    IAMError error;
    if (auto parsed = gojson::Parse(body)) ReadIAMError(*parsed, error);
    if (!error.Message.empty()) return fmt::format("{}:{}", error.Code, error.Message);
  }
  return body;
}

// The options of every exchange of a client: its time limit and transport; https only, but for
// plain http on this machine (the emulator's --http mode).
http::Options ExchangeOptions(const HttpClient& client) {
  http::Options options;
  options.timeout = WrapperTimeout(client.Timeout);
  options.verify_tls = !client.Transport.InsecureSkipVerify;
  options.use_env_proxy = client.Transport.UseEnvironmentProxy;
  options.keep_alive = !client.Transport.DisableKeepAlives;
  options.max_redirects = client.MaxRedirects;
  options.plain_http_only_local = true;
  return options;
}

}  // namespace

Transport DefaultTransport() { return Transport{}; }

veyra::Result<Header> PreferHeader(PreferReturn prefer) {
  if (prefer < 0 || static_cast<std::size_t>(prefer) >= preferHeaders.size()) {
    return veyra::Fail(fmt::format("unknown return preference {}", static_cast<int>(prefer)));
  }
  return Header{{"Prefer", {preferHeaders[static_cast<std::size_t>(prefer)]}}};
}

void WipeStrings(gojson::Ordered& value) {
  if (value.is_string()) {
    secret::Wipe(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& item : value) WipeStrings(item);
  }
}

Header cloneHeader(const Header& header) { return header; }

Header& mergeHeaders(const Header& source, Header& destination) {
  for (const auto& [name, values] : source) destination[name] = values;
  return destination;
}

http::Preconnection Preconnect(const ClientConfig& config, std::optional<Transport> transport) {
  auto made = New(config, std::move(transport));
  if (!made || made->HttpClient.Transport.RoundTrip) return {};
  return http::Preconnect(made->URL.String(), ExchangeOptions(made->HttpClient));
}

veyra::Result<API> New(const ClientConfig& config, std::optional<Transport> transport) {
  return NewWithLogger(config, std::move(transport), nullptr);
}

veyra::Result<API> NewWithLogger(const ClientConfig& config, std::optional<Transport> transport,
                                 std::shared_ptr<Logger> logger) {
  Transport chosen = transport ? *transport : DefaultTransport();
  if (!logger) logger = NewLogger(WriteLineToStdout);
  if (config.Verbose < 0 || config.Verbose > static_cast<std::int32_t>(dumpers.size()) - 1) {
    return veyra::Fail("verbose value is out of range");
  }
  if (config.MaxAttempts < 1 || config.MaxAttempts > http::retry::kMaxAttempts) {
    return veyra::Fail("max attempts value is out of range");
  }
  ClientConfig defaulted = config;
  if (defaulted.Timeout == 0) defaulted.Timeout = 30;
  auto url = url::ParseURL(fmt::format("{}/api/v2/", defaulted.BaseURL));
  if (!url) return std::unexpected(url.error());

  API api;
  api.URL = std::move(*url);
  api.HttpClient.Transport = chosen;
  api.HttpClient.Timeout = TimeLimit(defaulted.Timeout);
  api.Headers = Header{
      {"ondrela-instance", {defaulted.InstanceID}},
      {"accept", {std::string(kCollectionMediaType)}},
  };
  api.Dump = dumpers[static_cast<std::size_t>(defaulted.Verbose)];
  api.Config = std::move(defaulted);
  api.Logger = std::move(logger);
  return api;
}

veyra::Result<url::ParsedURL> API::apiURL(std::string_view base, std::string_view id) const {
  std::string path(base);
  if (!id.empty()) path += "/" + Segment(id);
  auto relative = url::ParseURL(path);
  if (!relative) return relative;
  return URL.ResolveReference(*relative);
}

veyra::Result<url::ParsedURL> API::getPolicyApiURL(std::string_view base, std::string_view id,
                                                   std::string_view second) const {
  std::string path(base);
  if (!id.empty()) path += "/" + Segment(id) + "/" + Segment(second);
  auto relative = url::ParseURL(path);
  if (!relative) return relative;
  return URL.ResolveReference(*relative);
}

veyra::Result<std::string> API::getAccessToken(const Context& ctx) {
  if (auto value = ctx.Value(ContextKey::Authorization)) return *value;
  if (!Config.Authorization.empty()) return Config.Authorization;
  if (!AuthToken.AccessToken.empty() && sys::Now() < AuthToken.expiration) {
    return fmt::format("{} {}", AuthToken.Type, AuthToken.AccessToken);
  }

  url::Values form = {
      {"grant_type", {std::string(kAPIKeyGrantType)}},
      {"apikey", {Config.APIKey}},
  };
  auto target = url::ParseURL(Config.TokenURL);
  if (!target) return std::unexpected(target.error());
  http::Request request;
  request.method = "POST";
  request.url = target->String();
  // Only these two: the service's default headers and Authorization stay with the service.
  request.headers = {{"Accept", "application/json"},
                     {"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = url::EncodeValues(form);
  // Each exchange may spend what it is sent for: tried again only when it was never acted on.
  auto exchanged =
      runBound(ctx, Repeat::kAtMostOnce, request, request.body,
               [this](const gojson::Ordered& reply) { return FromJSON(reply, AuthToken); });
  secret::Wipe(request.body);  // the API key
  if (!exchanged) return std::unexpected(exchanged.error());
  AuthToken.expiration =
      sys::Now() + std::chrono::seconds(static_cast<std::int64_t>(AuthToken.ExpiresInSeconds) - 60);
  return fmt::format("{} {}", AuthToken.Type, AuthToken.AccessToken);
}

veyra::Result<> API::doHTTPRequest(const Context& ctx, Repeat repeat, std::string_view method,
                                   std::string_view base, std::string_view id,
                                   const url::Values* query, const Header* headers,
                                   const gojson::Ordered* body, const ResponseRecord& response) {
  auto url = apiURL(base, id);
  if (!url) return std::unexpected(url.error());
  if (query != nullptr) url->RawQuery = url::EncodeValues(*query);
  return send(ctx, repeat, method, *url, headers, body, response);
}

veyra::Result<> API::doPolicyHTTPRequest(const Context& ctx, Repeat repeat, std::string_view method,
                                         std::string_view base, std::string_view id,
                                         std::string_view second, const url::Values* query,
                                         const Header* headers, const gojson::Ordered* body,
                                         const ResponseRecord& response) {
  auto url = getPolicyApiURL(base, id, second);
  if (!url) return std::unexpected(url.error());
  if (query != nullptr) url->RawQuery = url::EncodeValues(*query);
  return send(ctx, repeat, method, *url, headers, body, response);
}

veyra::Result<> API::send(const Context& ctx, Repeat repeat, std::string_view method,
                          const url::ParsedURL& url, const Header* headers,
                          const gojson::Ordered* body, const ResponseRecord& response) {
  auto authorization = getAccessToken(ctx);
  if (!authorization) return std::unexpected(authorization.error());

  Header header = cloneHeader(Headers);
  if (headers != nullptr) mergeHeaders(*headers, header);
  header["Authorization"] = {*authorization};

  http::Request request;
  request.method = std::string(method);
  request.url = url.String();
  for (const auto& [name, values] : header) {
    for (const auto& value : values) request.headers.emplace_back(name, value);
  }
  std::optional<std::string> bytes;
  if (body != nullptr) {
    bytes = gojson::Marshal(*body);
    request.body = *bytes;
  }
  auto sent = runBound(ctx, repeat, request, bytes, response);
  // The body may carry key material or a plaintext, the headers the token.
  secret::Wipe(request.body);
  if (bytes) secret::Wipe(*bytes);
  for (auto& [name, value] : request.headers) {
    if (name == "Authorization") secret::Wipe(value);
  }
  secret::Wipe(*authorization);
  return sent;
}

veyra::Result<> API::runBound(const Context& ctx, Repeat repeat, const http::Request& request,
                              const std::optional<std::string>& body,
                              const ResponseRecord& response) {
  // The exchange runs as its own task and leaves exactly one outcome in this slot; the caller
  // waits for the outcome or the context's cancellation, whichever comes first.
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<veyra::Result<>> outcome;
    bool cancelled = false;
  };
  auto slot = std::make_shared<Slot>();
  std::thread task;
  try {
    task = std::thread([this, &ctx, repeat, &request, &body, &response, slot] {
      auto result = sendRequest(ctx, repeat, request, body, response);
      {
        std::lock_guard lock(slot->mutex);
        slot->outcome = std::move(result);
      }
      slot->ready.notify_all();
    });
  } catch (const std::system_error& e) {
    return veyra::Fail(fmt::format("cannot start the exchange: {}", e.what()));
  }
  std::size_t handle = ctx.OnCancel([slot] {
    {
      std::lock_guard lock(slot->mutex);
      slot->cancelled = true;
    }
    slot->ready.notify_all();
  });
  bool cancelled_first = false;
  {
    std::unique_lock lock(slot->mutex);
    slot->ready.wait(lock, [&] { return slot->outcome.has_value() || slot->cancelled; });
    cancelled_first = !slot->outcome.has_value();
  }
  ctx.RemoveOnCancel(handle);
  // The cancelled exchange is aborted through the cancel flag; its outcome is still collected.
  task.join();
  // The exchange may notice the cancel flag before the wait above sees the cancellation: a
  // failure of a cancelled context is the cancellation either way.
  if (!cancelled_first && !*slot->outcome && !ctx.Err().empty()) cancelled_first = true;
  if (cancelled_first) return veyra::Fail(ctx.Err(), veyra::ErrorKind::Canceled);
  return std::move(*slot->outcome);
}

veyra::Result<> API::sendRequest(const Context& ctx, Repeat repeat, const http::Request& request,
                                 const std::optional<std::string>& body,
                                 const ResponseRecord& response) {
  http::Options options = ExchangeOptions(HttpClient);
  options.cancel = &ctx.CancelFlag();
  const RoundTripper& roundTrip = HttpClient.Transport.RoundTrip;
  const std::vector<std::string> redactions = {AuthToken.AccessToken, Config.APIKey,
                                               http::HeaderValue(request.headers, "Authorization")};

  http::retry::Plan plan;
  plan.attempts = Config.MaxAttempts;
  plan.repeat = repeat;
  plan.interrupt = &ctx.CancelFlag();
  // The levels that dump more than bodies tell the retries too, redacted as they redact.
  if (Config.Verbose >= 2 && Logger) {
    const Redact redaction = Config.Verbose == 4 ? Redact(noredact) : Redact(redact);
    plan.trace = [this, redaction, &redactions](const std::string& line) {
      Logger->Info({redaction(line, redactions)});
    };
  }
  // Every attempt that got a response is an exchange of its own, and dumped as one.
  auto reply = http::retry::Run(plan, request, [&]() -> veyra::Result<http::Response> {
    auto attempt = roundTrip ? roundTrip(request, options) : http::Do(request, options);
    if (attempt && Dump && Logger) {
      Dump(request, *attempt, body ? std::string_view(*body) : std::string_view(), attempt->body,
           *Logger, redactions);
    }
    return attempt;
  });
  if (!reply) return std::unexpected(reply.error());
  // A reply may carry a plaintext or a token: wiped once read.
  secret::WipeOnExit wipe_reply(reply->body);

  // The dump above saw what was read; a body that broke off is the exchange's error.
  if (!reply->body_error.empty())
    return veyra::Fail(reply->body_error, veyra::ErrorKind::Transport);
  if (reply->status == 200 || reply->status == 201) {
    auto parsed = gojson::Parse(reply->body);
    if (!parsed) return std::unexpected(parsed.error());  // the reader's echo is gone
    veyra::Result<> decoded;
    if (response) decoded = response(*parsed);
    WipeStrings(*parsed);
    return decoded;
  }
  if (reply->status == 204) return {};
  return veyra::Fail(FailureText(reply->body));
}

}  // namespace vy
