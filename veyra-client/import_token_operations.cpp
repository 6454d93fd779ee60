// The client's import-token requests.
#include "veyra-client/client.h"

namespace vy {

veyra::Result<ImportTokenMetadata> API::CreateImportToken(const Context& ctx,
                                                          std::string_view /*instance_id*/,
                                                          std::int32_t expiration,
                                                          std::int32_t max_retrievals) {
  ImportTokenCreateRequest request;
  request.MaxAllowedRetrievals = max_retrievals;
  request.ExpiresInSeconds = expiration;
  gojson::Ordered body = ToJSON(request);
  ImportTokenMetadata reply;
  // A second creation would replace the token the first one made.
  auto sent =
      doHTTPRequest(ctx, Repeat::kAtMostOnce, "POST", "import_token", "", nullptr, nullptr, &body,
                    [&reply](const gojson::Ordered& j) { return FromJSON(j, reply); });
  if (!sent) return std::unexpected(sent.error());
  return reply;
}

veyra::Result<ImportTokenKeyResponse> API::GetImportTokenTransportKey(
    const Context& ctx, std::string_view /*instance_id*/) {
  ImportTokenKeyResponse reply;
  // Each retrieval counts against the token's allowed retrievals.
  auto sent =
      doHTTPRequest(ctx, Repeat::kAtMostOnce, "GET", "import_token", "", nullptr, nullptr, nullptr,
                    [&reply](const gojson::Ordered& j) { return FromJSON(j, reply); });
  if (!sent) return std::unexpected(sent.error());
  // Both are needed for the next steps of a secure import; an empty one would only fail there.
  if (reply.Payload.empty()) return veyra::Fail("the service returned no transport key");
  if (reply.Nonce.empty()) return veyra::Fail("the service returned no nonce");
  return reply;
}

}  // namespace vy
