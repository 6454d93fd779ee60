/*
 * Turns the plugin's self-description into the JSON object that the host parses, and gathers the
 * names a namespace, command or plugin answers to. The conversion runs top down: the metadata's
 * function converts its versions itself and hands its lists to one shared template, which calls
 * back into the converter for the element type. Keys are assigned in the field order of the
 * header, so moving an assignment changes the form the host is promised. Nothing here keeps state.
 */
#include "framework/plugin/plugin_metadata.h"

#include <fmt/format.h>

namespace plugin {

namespace {

// The name comes first and the aliases keep their order; duplicates stay. "list" with {"ls", "l"}
// gives {"list", "ls", "l"}, while an unset and an empty alias list both give {"list"}.
std::vector<std::string> NameThenAliases(const std::string& name,
                                         const std::optional<std::vector<std::string>>& aliases) {
  std::vector<std::string> names{name};
  if (aliases) names.insert(names.end(), aliases->begin(), aliases->end());
  return names;
}

// A list that was never set is null; a set one, even empty, is an array.
template <class T, class Convert>
gojson::Ordered List(const std::optional<std::vector<T>>& list, Convert convert) {
  // The two cases differ on the wire: an unset list becomes null, a set but empty one becomes [].
  if (!list) return nullptr;
  gojson::Ordered array = gojson::Ordered::array();
  for (const T& item : *list) array.push_back(convert(item));
  return array;
}

gojson::Ordered Texts(const std::optional<std::vector<std::string>>& list) {
  return List(list, [](const std::string& text) { return gojson::Ordered(text); });
}

// A version travels as an object of three numbers, such as {"Major":1,"Minor":2,"Build":3}, not as
// the dotted text of String().
gojson::Ordered ToJSON(const VersionType& version) {
  gojson::Ordered json = gojson::Ordered::object();
  json["Major"] = version.Major;
  json["Minor"] = version.Minor;
  json["Build"] = version.Build;
  return json;
}

gojson::Ordered ToJSON(const Namespace& ns) {
  gojson::Ordered json = gojson::Ordered::object();
  json["ParentName"] = ns.ParentName;
  json["Name"] = ns.Name;
  json["Aliases"] = Texts(ns.Aliases);
  json["Description"] = ns.Description;
  json["Stage"] = ns.Stage;
  return json;
}

gojson::Ordered ToJSON(const Flag& flag) {
  gojson::Ordered json = gojson::Ordered::object();
  json["Name"] = flag.Name;
  json["Description"] = flag.Description;
  json["HasValue"] = flag.HasValue;
  json["Hidden"] = flag.Hidden;
  return json;
}

// Alias and Aliases both go out as stored; the choice between them is made in NameAndAliases, not
// here.
gojson::Ordered ToJSON(const Command& command) {
  gojson::Ordered json = gojson::Ordered::object();
  json["Namespace"] = command.Namespace;
  json["Name"] = command.Name;
  json["Alias"] = command.Alias;
  json["Aliases"] = Texts(command.Aliases);
  json["Description"] = command.Description;
  json["Usage"] = command.Usage;
  // The lambda picks the right overload: ToJSON alone names several functions, so the template
  // could not deduce Convert from it.
  json["Flags"] = List(command.Flags, [](const Flag& flag) { return ToJSON(flag); });
  json["Hidden"] = command.Hidden;
  json["Stage"] = command.Stage;
  return json;
}

}  // namespace

std::string VersionType::String() const { return fmt::format("{}.{}.{}", Major, Minor, Build); }

std::vector<std::string> Namespace::NameAndAliases() const {
  return NameThenAliases(Name, Aliases);
}

std::vector<std::string> Command::NameAndAliases() const {
  // The single alias counts only when the list is unset or empty. With Alias "ls" and no list the
  // result is the name and "ls"; with Aliases {"l"} it is the name and "l", and "ls" is left out.
  if ((!Aliases || Aliases->empty()) && !Alias.empty()) return {Name, Alias};
  return NameThenAliases(Name, Aliases);
}

std::vector<std::string> PluginMetadata::NameAndAliases() const {
  return NameThenAliases(Name, Aliases);
}

gojson::Ordered ToJSON(const PluginMetadata& metadata) {
  gojson::Ordered json = gojson::Ordered::object();
  json["Name"] = metadata.Name;
  json["Aliases"] = Texts(metadata.Aliases);
  json["Version"] = ToJSON(metadata.Version);
  json["MinCliVersion"] = ToJSON(metadata.MinCliVersion);
  json["Namespaces"] = List(metadata.Namespaces, [](const Namespace& ns) { return ToJSON(ns); });
  json["Commands"] =
      List(metadata.Commands, [](const Command& command) { return ToJSON(command); });
  json["SDKVersion"] = ToJSON(metadata.SDKVersion);
  json["DelegateBashCompletion"] = metadata.DelegateBashCompletion;
  return json;
}

}  // namespace plugin
