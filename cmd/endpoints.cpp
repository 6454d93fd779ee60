/*
 * Maps region names to service URLs, from a table built once out of the build's settings.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/run_steps.h"

// The service's host names are settings of the build (see cmd/CMakeLists.txt).
#ifndef VEYRA_ENDPOINT_DOMAIN
#define VEYRA_ENDPOINT_DOMAIN "veyra.zorcloud.example"
#endif
#ifndef VEYRA_STAGING_ENDPOINT
#define VEYRA_STAGING_ENDPOINT "https://us-south.veyra-test.zorcloud.example"
#endif

namespace cmd {

const std::vector<std::pair<std::string, std::string>>& Endpoints() {
  // Built on the first call and kept until the program ends, so references and pointers into it
  // stay valid.
  static const std::vector<std::pair<std::string, std::string>> endpoints = [] {
    std::vector<std::pair<std::string, std::string>> table;
    for (const char* region : {"au-syd", "jp-tok", "eu-de", "eu-gb", "us-south", "us-east"}) {
      table.emplace_back(region, std::string("https://") + region + "." VEYRA_ENDPOINT_DOMAIN);
    }
    table.emplace_back("staging", VEYRA_STAGING_ENDPOINT);
    return table;
  }();
  return endpoints;
}

// The match is exact, case included: "US-South" yields nullptr, which callers must check for.
const std::string* LookupEndpoint(std::string_view region) {
  for (const auto& [name, endpoint] : Endpoints()) {
    if (name == region) return &endpoint;
  }
  return nullptr;
}

}  // namespace cmd
