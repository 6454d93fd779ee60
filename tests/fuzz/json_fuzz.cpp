// JSON: arbitrary text through the reader; whatever it reads, the Go-compatible writer writes
// (compact and indented), and the reader reads that text back as the same value.
#include "framework/common/gojson/gojson.h"
#include "tests/fuzz/fuzz.h"

VEYRA_FUZZ_TARGET(json) {
  auto parsed = gojson::Parse(FuzzText(data, size));
  if (!parsed) return 0;
  const auto first = gojson::Marshal(*parsed);
  auto again = gojson::Parse(first);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *parsed);
  // The writer writes floats in their shortest form, so what it wrote reads back as the same
  // value and writes the same bytes, with one known exception: a negative zero float is
  // written "-0" (as Go does), which the reader reads as the integer 0 (Go reads a float), so
  // the first rewrite may turn "-0" into "0". From then on the text is fixed.
  const auto compact = gojson::Marshal(*again);
  auto third = gojson::Parse(compact);
  FUZZ_CHECK(third.has_value() && gojson::Marshal(*third) == compact);
  auto indented = gojson::Parse(gojson::MarshalIndent(*parsed, "", "\t"));
  FUZZ_CHECK(indented.has_value() && gojson::Marshal(*indented) == compact);
  // The sorted form (Go maps) writes what it reads as well.
  const gojson::Sorted sorted = gojson::Sorted::parse(compact);
  auto sorted_again = gojson::Parse(gojson::Marshal(sorted));
  FUZZ_CHECK(sorted_again.has_value());
  // Field lookup is total on any value.
  gojson::Field(*parsed, "name");
  std::string s;
  (void)gojson::ReadString(*parsed, "name", s);
  return 0;
}
