/*
 * Offers two walks over a command line that share one view of the option syntax. FirstCommandWord
 * only looks: it steps over options and their values to find a sub-command word and reports no
 * errors. ParseArgs sets each option through SetValue as it meets it and collects the other words.
 * Both must agree on which options swallow the following word, or a value could be taken for a
 * sub-command.
 */
#include "framework/commandline/parse.h"

#include <fmt/format.h>

#include <string_view>

#include "framework/common/text/text.h"

namespace commandline {
namespace {

// The name shown in a bad-value message: "-p, --policy" or "--set-type".
std::string DisplayName(const Flag& flag) {
  return flag.shorthand.empty() ? "--" + flag.name
                                : fmt::format("-{}, --{}", flag.shorthand, flag.name);
}

veyra::Result<void> SetValue(Flag& flag, std::string_view value) {
  if (auto stored = flag.Set(value); !stored) {
    return veyra::Fail(fmt::format("invalid argument {} for {} flag: {}", text::Quote(value),
                                   text::Quote(DisplayName(flag)), stored.error().message));
  }
  return {};
}

}  // namespace

Flag* FindFlag(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* flag : flags) {
    if (flag->name == name) return flag;
  }
  return nullptr;
}

Flag* FindShorthand(const std::vector<Flag*>& flags, char shorthand) {
  for (Flag* flag : flags) {
    // The length test comes first so that an empty short name is never indexed.
    if (flag->shorthand.size() == 1 && flag->shorthand[0] == shorthand) return flag;
  }
  return nullptr;
}

std::size_t FirstCommandWord(const std::vector<Flag*>& flags,
                             const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") return std::string::npos;
    if (word.empty() || word == "-") continue;
    if (word[0] != '-') return i;
    // There is a second character: the empty word and "-" were dealt with above.
    if (word[1] == '-') {
      const std::string_view name = std::string_view(word).substr(2);
      if (name.find('=') != std::string_view::npos) continue;
      const Flag* flag = FindFlag(flags, name);
      if (flag != nullptr && flag->TakesValue()) ++i;
      continue;
    }
    // With a boolean s and a value-taking o, "-so file run" skips "file" because o ends the
    // cluster, while in "-ofile run" the rest of the word is the value and nothing is skipped.
    for (std::size_t j = 1; j < word.size(); ++j) {
      const Flag* flag = FindShorthand(flags, word[j]);
      if (flag == nullptr) break;
      if (j + 1 < word.size() && word[j + 1] == '=') break;
      if (!flag->TakesValue()) continue;
      if (j + 1 == word.size()) ++i;  // "-o value"
      break;
    }
  }
  return std::string::npos;
}

// Options are stored while reading, so when a later word fails, those before it have already been
// set.
veyra::Result<std::vector<std::string>> ParseArgs(const std::vector<Flag*>& flags,
                                                  const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const bool has_next = i + 1 < args.size();
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        args.end());
      break;
    }

    if (word[1] == '-') {
      std::string_view name = std::string_view(word).substr(2);
      // The bare "--" was handled above, so the name has at least one character to look at.
      if (name[0] == '-' || name[0] == '=') return veyra::Fail("bad flag syntax: " + word);
      std::string_view value;
      // Splits at the first equals sign: "--set=a=b" gives the value "a=b", and "--set=" an empty
      // one.
      const std::size_t equals = name.find('=');
      const bool inline_value = equals != std::string_view::npos;
      if (inline_value) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
      Flag* flag = FindFlag(flags, name);
      if (flag == nullptr) return veyra::Fail(fmt::format("unknown flag: --{}", name));
      if (!inline_value) {
        // A boolean never takes the next word: "--all false" sets all to true and leaves "false"
        // positional; "--all=false" turns it off.
        if (!flag->TakesValue()) {
          value = "true";
        } else if (has_next) {
          // The next word is taken whatever it looks like, even "--all" or "--".
          value = args[++i];
        } else {
          return veyra::Fail("flag needs an argument: " + word);
        }
      }
      if (auto set = SetValue(*flag, value); !set) return std::unexpected(set.error());
      continue;
    }

    // A cluster of short options; `rest` is what is left of it after each one.
    std::string_view rest = std::string_view(word).substr(1);
    while (!rest.empty()) {
      const char c = rest[0];
      Flag* flag = FindShorthand(flags, c);
      if (flag == nullptr) {
        // The cast keeps a byte above 127 from turning negative where char is signed.
        return veyra::Fail(fmt::format("unknown shorthand flag: {} in -{}",
                                       text::QuoteRune(static_cast<unsigned char>(c)), rest));
      }
      std::string_view value;
      std::string_view next = rest.substr(1);
      // Tested before the option's kind, so booleans accept "-s=false" too.
      if (rest.size() > 2 && rest[1] == '=') {  // "-o=value"
        value = rest.substr(2);
        next = {};
      } else if (!flag->TakesValue()) {
        value = "true";
      } else if (rest.size() > 1) {  // "-ovalue"
        value = rest.substr(1);
        next = {};
      } else if (has_next) {  // "-o value"
        value = args[++i];
      } else {
        return veyra::Fail(fmt::format("flag needs an argument: {} in -{}",
                                       text::QuoteRune(static_cast<unsigned char>(c)), rest));
      }
      if (auto set = SetValue(*flag, value); !set) return std::unexpected(set.error());
      // Empty once an option has used up the word, which ends the cluster; after s in "-sc" it is
      // "c".
      rest = next;
    }
  }
  return positional;
}

}  // namespace commandline
