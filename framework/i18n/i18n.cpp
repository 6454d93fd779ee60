#include "framework/i18n/i18n.h"

#include "framework/i18n/bundle.h"
#include "framework/i18n/locale.h"

namespace i18n {
namespace {

// Empty until first use: the English function is built lazily so that start-up does no work
// for runs that print no framework message.
TranslateFunc& current() {
  static TranslateFunc translate;
  return translate;
}

}  // namespace

TranslateFunc Tfunc(const std::vector<std::string>& sources) {
  return tfuncWith(DefaultBundle(), sources);
}

std::string T(std::string_view id, const Args& args) {
  TranslateFunc& translate = current();
  if (!translate) translate = Tfunc({"en_US"});
  return translate(id, args);
}

void SetT(TranslateFunc translate) { current() = std::move(translate); }

}  // namespace i18n
