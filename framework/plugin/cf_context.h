// The Cloud Foundry part of the host session as the plugin context offers it.
#pragma once

#include <string>

#include "framework/common/error.h"
#include "framework/ondrela/models/models.h"

namespace plugin {

/// The CF session: endpoints, tokens, targeted organization and space.
class CFContext {
 public:
  virtual ~CFContext() = default;
  virtual std::string APIEndpoint() const = 0;
  virtual std::string APIVersion() const = 0;
  virtual models::OrganizationFields CurrentOrganization() const = 0;
  virtual models::SpaceFields CurrentSpace() const = 0;
  virtual std::string DopplerEndpoint() const = 0;
  virtual bool HasAPIEndpoint() const = 0;
  virtual bool HasTargetedOrganization() const = 0;
  virtual bool HasTargetedSpace() const = 0;
  virtual bool IsLoggedIn() const = 0;
  /// Exchanges the CF refresh token for a new token; both are stored in the CF record and the
  /// result is the token type, a blank and the access token.
  virtual veyra::Result<std::string> RefreshUAAToken() = 0;
  virtual std::string UAAEndpoint() const = 0;
  virtual std::string UAARefreshToken() const = 0;
  virtual std::string UAAToken() const = 0;
  virtual std::string UserEmail() const = 0;
  virtual std::string UserGUID() const = 0;
  virtual std::string Username() const = 0;
};

}  // namespace plugin
