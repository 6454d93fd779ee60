// JSON: arbitrary text through the reader; whatever it reads, the Go-compatible writer writes
// (compact and indented), and the reader reads that text back as the same value.
#include "framework/common/gojson/gojson.h"
#include "tests/fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = gojson::Parse(FuzzText(data, size));
  if (!parsed) return 0;
  const auto compact = gojson::Marshal(*parsed);
  auto again = gojson::Parse(compact);
  FUZZ_CHECK(again.has_value());
  // The writer replaces invalid UTF-8 (the reader refuses it anyway) and writes floats in
  // their shortest form, so the value read back is the same and writes the same bytes.
  FUZZ_CHECK(gojson::Marshal(*again) == compact);
  FUZZ_CHECK(*again == *parsed);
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
