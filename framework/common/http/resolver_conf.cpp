/*
 * Reads the text of resolv.conf and nsswitch.conf, each walked line by line and split into words
 * that are views into the caller's text. One path fills a ResolverTries, starting from its
 * defaults and overwriting them in reading order; the other parses one line into services with
 * their actions, then walks these to build the lookup string. Words and values it does not know
 * are skipped without an error.
 */
#include "framework/common/http/resolver_conf.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "framework/common/text/text.h"

namespace http::detail {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The words of `line`, split at blanks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The lines of `text`.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a newline, end is npos and the rest of the text is the last line; a text that ends
    // in a newline gives no empty line after it.
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The number at the front of `text`, as atoi reads it.
int Number(std::string_view text) { return std::atoi(std::string(text).c_str()); }

void SetOptions(std::string_view options, ResolverTries& tries) {
  for (std::string_view word : Words(options)) {
    if (word.starts_with("timeout:")) {
      // atoi gives 0 for text that is not a number, so "timeout:x" becomes 1000 ms rather than the
      // default, and "timeout:60" becomes 30000.
      tries.timeout_ms = std::clamp(Number(word.substr(8)), 1, 30) * 1000;
    } else if (word.starts_with("attempts:")) {
      tries.tries = std::clamp(Number(word.substr(9)), 1, 5);
    }
  }
}

// The values index Service::returns, so kStatuses must stay last: it is the array's size.
enum Status { kSuccess, kNotFound, kUnavail, kTryAgain, kStatuses };

}  // namespace

ResolverTries ResolverTriesOf(std::string_view resolv_conf, std::string_view res_options) {
  ResolverTries tries;
  for (std::string_view line : Lines(resolv_conf)) {
    // The size check guards line[7], and the blank after the word keeps a longer word such as
    // "optionsx" from matching.
    if (line.starts_with("options") && line.size() > 7 && (line[7] == ' ' || line[7] == '\t')) {
      SetOptions(line.substr(7), tries);
    }
  }
  SetOptions(res_options, tries);
  return tries;
}

std::optional<std::string> HostsLookups(std::string_view nsswitch_conf, bool hosts_file_exists) {
  for (std::string_view line : Lines(nsswitch_conf)) {
    line = line.substr(0, line.find('#'));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto name = Words(line.substr(0, colon));
    if (name.size() != 1 || name[0] != "hosts") continue;

    // Services, each with the actions in brackets after it (which may hold blanks).
    struct Service {
      std::string_view name;
      // Unless an action says otherwise, only a found name ends the search.
      bool returns[kStatuses] = {true, false, false, false};
    };
    std::vector<Service> services;
    std::string_view rest = line.substr(colon + 1);
    while (!rest.empty()) {
      if (IsBlank(rest.front())) {
        rest.remove_prefix(1);
      } else if (rest.front() == '[') {
        const std::size_t end = rest.find(']');
        const std::string_view actions =
            rest.substr(1, end == std::string_view::npos ? end : end - 1);
        // A bracket that is never closed takes the rest of the line, so the loop still ends.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (services.empty()) continue;
        for (std::string_view item : Words(actions)) {
          const bool negated = item.starts_with('!');
          if (negated) item.remove_prefix(1);
          const std::size_t equals = item.find('=');
          if (equals == std::string_view::npos) continue;
          const std::string status = text::ToLowerASCII(item.substr(0, equals));
          const bool returns = text::ToLowerASCII(item.substr(equals + 1)) == "return";
          int which = -1;
          if (status == "success") which = kSuccess;
          if (status == "notfound") which = kNotFound;
          if (status == "unavail") which = kUnavail;
          if (status == "tryagain") which = kTryAgain;
          if (which < 0) continue;
          for (int s = 0; s < kStatuses; ++s) {
            // A plain item sets its own status; a negated one sets the other three, so
            // "!UNAVAIL=return" leaves unavail as it was.
            if ((s == which) != negated) services.back().returns[s] = returns;
          }
        }
      } else {
        std::size_t end = 0;
        while (end < rest.size() && !IsBlank(rest[end]) && rest[end] != '[') ++end;
        services.push_back(Service{rest.substr(0, end)});
        rest.remove_prefix(end);
      }
    }

    std::string lookups;
    for (const Service& service : services) {
      bool stops;
      if (service.name == "files") {
        // A source named twice is listed once, but its actions still decide whether the walk
        // stops.
        if (lookups.find('f') == std::string::npos) lookups += 'f';
        // With "files [NOTFOUND=return] dns" this gives "f" when the hosts file exists and "fb"
        // when it does not.
        stops = service.returns[hosts_file_exists ? kNotFound : kUnavail];
      } else if (service.name == "dns") {
        if (lookups.find('b') == std::string::npos) lookups += 'b';
        stops = service.returns[kNotFound];
      } else {
        // "resolve [!UNAVAIL=return] dns" therefore goes on and gives "b".
        stops = service.returns[kUnavail];
      }
      if (stops) break;
    }
    return lookups;
  }
  return std::nullopt;
}

}  // namespace http::detail
