#include "framework/i18n/i18n.h"

#include "framework/i18n/bundle.h"
#include "framework/i18n/locale.h"

namespace i18n {
namespace {

// The function, empty until first use: it is built from `sources` lazily so that start-up does
// no work for runs that print no framework message.
struct Current {
  TranslateFunc translate;
  std::vector<std::string> sources{"en_US"};
};

Current& current() {
  static Current state;
  return state;
}

}  // namespace

TranslateFunc Tfunc(const std::vector<std::string>& sources) {
  return tfuncWith(DefaultBundle(), sources);
}

std::string T(std::string_view id, const Args& args) {
  Current& state = current();
  if (!state.translate) state.translate = Tfunc(state.sources);
  return state.translate(id, args);
}

void SetT(TranslateFunc translate) { current() = Current{std::move(translate)}; }

void SetLocale(std::string locale) { current() = Current{nullptr, {std::move(locale)}}; }

}  // namespace i18n
