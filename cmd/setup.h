// What every service command does before it calls the key service: find the endpoint, check
// the instance ID, refresh the sign-in and build a client; plus the checks wrap and unwrap
// share and the common failure output.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/common/error.h"
#include "framework/plugin/plugin_context.h"
#include "veyra-client/client.h"

namespace cmd {

/// The instance ID from -i/--instance-id, filled from VY_INSTANCE_ID by CheckValidInstance.
extern std::string vyInstanceID;

/// Region name to the service's base URL, in insertion order.
const std::vector<std::pair<std::string, std::string>>& Endpoints();
/// The endpoint of a region, or nothing.
const std::string* LookupEndpoint(std::string_view region);

/// Fills vyInstanceID from the environment when empty and checks it is a UUID.
veyra::Result<> CheckValidInstance(plugin::PluginContext& context);
/// The AAD limits of wrap and unwrap.
veyra::Result<> CheckAAD(const std::vector<std::string>& aad);
/// Refuses an AAD value that is not valid UTF-8; checked before any request is sent.
veyra::Result<> CheckAADText(std::string_view aad);
/// True for empty text or valid standard base64.
bool CheckBase64(std::string_view text);
/// VY_PRIVATE_ADDR, else the targeted region's endpoint, else the session region's.
veyra::Result<std::string> GetEndpoint(plugin::PluginContext& context);
/// Refreshes the sign-in token and builds a client for the endpoint and instance.
veyra::Result<std::unique_ptr<vy::API>> NewVYApi(plugin::PluginContext& context,
                                                 const std::string& endpoint,
                                                 const std::string& instanceID);
/// Prints the red FAILED and the error's text on the output stream; returns `status`, which
/// the caller's run function returns as the exit status.
int ErrExit(int status, const veyra::Error& error);

}  // namespace cmd
