// URLs: parsing arbitrary text; a parsed URL written out parses again to the same text,
// resolving it against (and as) a reference never fails, and a query read from the text and
// encoded again reads back the same.
#include "framework/common/text/text.h"
#include "framework/common/url/url.h"
#include "tests/fuzz/fuzz.h"

VEYRA_FUZZ_TARGET(url) {
  const auto text = FuzzText(data, size);
  (void)url::PathEscape(text);
  (void)url::QueryEscape(text);
  (void)text::Quote(text);
  const auto query = url::ParseQuery(text);
  FUZZ_CHECK(url::ParseQuery(url::EncodeValues(query)) == query);
  auto parsed = url::ParseURL(text);
  if (!parsed) return 0;
  const auto written = parsed->String();
  auto again = url::ParseURL(written);
  if (again) FUZZ_CHECK(again->String() == written);
  static const auto base = *url::ParseURL("https://kms.example.test:8443/api/v2/keys?x=1#f");
  (void)base.ResolveReference(*parsed).String();
  (void)parsed->ResolveReference(base).String();
  (void)parsed->ResolveReference(*parsed).String();
  (void)parsed->EscapedPath();
  (void)parsed->EscapedFragment();
  return 0;
}
