#include "cmd/run_steps.h"

#include <utility>

#include "cmd/setup.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/ondrela/terminal/ui.h"

namespace cmd {

int IncorrectUsage(std::string_view message, CommandPtr (*newCommand)(Context),
                   const Context& context) {
  std::ostream& out = terminal::Output();
  out << message;
  // The usage goes to another stream; the message must come out first.
  out.flush();
  newCommand(context)->Usage();
  return 1;
}

std::expected<std::string, int> EndpointAndInstance(plugin::PluginContext& context) {
  std::ostream& out = terminal::Output();
  auto endpoint = GetEndpoint(context);
  if (!endpoint) {
    out << endpoint.error().message << "\n";
    return std::unexpected(1);
  }
  if (auto valid = CheckValidInstance(context); !valid) {
    out << valid.error().message << "\n";
    return std::unexpected(1);
  }
  return std::move(*endpoint);
}

std::expected<std::unique_ptr<vy::API>, int> NewClient(plugin::PluginContext& context,
                                                       const std::string& endpoint) {
  auto api = NewVYApi(context, endpoint, vyInstanceID);
  if (!api) return std::unexpected(ErrExit(1, veyra::Error{"Internal Error, try again.", ""}));
  return std::move(*api);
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

}  // namespace cmd
