#include "framework/common/gojson/gojson.h"

#include <gtest/gtest.h>

namespace {

using gojson::Ordered;
using gojson::Sorted;

TEST(GoJson, EscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"q\"b\\s", R"("q\"b\\s")"},
      {"n\nr\rt\t", R"("n\nr\rt\t")"},
      {std::string("\x01\x1f\b\f", 4), R"("\u0001\u001f\u0008\u000c")"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
      {"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x94\x91", "\"caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x94\x91\""},
      {"bad\xff\xc3", R"("bad\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(gojson::Quote(c.in), c.want) << c.in;
}

TEST(GoJson, FloatsInShortestGoForm) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0.0, "0"},         {2.0, "2"},        {2.7, "2.7"},       {0.1, "0.1"},
      {-1.5, "-1.5"},     {1e20, "100000000000000000000"},       {1e21, "1e+21"},
      {1e-6, "0.000001"}, {1e-7, "1e-7"},    {1.2345678901234568e+29, "1.2345678901234568e+29"},
      {123456789.125, "123456789.125"},      {1e100, "1e+100"},  {-2.5e-10, "-2.5e-10"},
  };
  for (const auto& c : cases) EXPECT_EQ(gojson::FormatFloat(c.in), c.want) << c.in;
}

TEST(GoJson, CompactKeepsRecordOrderAndSortsMaps) {
  Ordered record;
  record["Name"] = "veyra";
  record["Aliases"] = nullptr;
  record["Version"] = {{"Major", 0}, {"Minor", 3}, {"Build", 7}};
  record["Empty"] = Ordered::array();
  record["Big"] = 9007199254740993LL;
  EXPECT_EQ(gojson::Marshal(record),
            R"({"Name":"veyra","Aliases":null,"Version":{"Major":0,"Minor":3,"Build":7},)"
            R"("Empty":[],"Big":9007199254740993})");

  Sorted map = {{"b", 1}, {"a", "x"}, {"B", true}, {"ab", 0.5}};
  EXPECT_EQ(gojson::Marshal(map), R"({"B":true,"a":"x","ab":0.5,"b":1})");
}

TEST(GoJson, IndentedFormsForFilesAndOutput) {
  Ordered v;
  v["k"] = "v";
  v["list"] = {1, 2};
  v["obj"] = Ordered::object();
  v["nested"] = {{"a", Ordered::array()}};
  EXPECT_EQ(gojson::MarshalIndent(v, "", "  "),
            "{\n  \"k\": \"v\",\n  \"list\": [\n    1,\n    2\n  ],\n  \"obj\": {},\n"
            "  \"nested\": {\n    \"a\": []\n  }\n}");
  EXPECT_EQ(gojson::MarshalIndent(Sorted::object(), "", "\t"), "{}");
  EXPECT_EQ(gojson::MarshalIndent(Ordered{{"x", "<&>"}}, ">", "\t"),
            "{\n>\t\"x\": \"\\u003c\\u0026\\u003e\"\n>}");
}

TEST(GoJson, LenientFieldLookup) {
  auto parsed = gojson::Parse(R"({"tags":["a"],"NAME":"upper","name":"exact","Extra":1})");
  ASSERT_TRUE(parsed.has_value());
  const Ordered& obj = *parsed;
  ASSERT_NE(gojson::Field(obj, "Tags"), nullptr);
  EXPECT_EQ(*gojson::Field(obj, "Tags"), Ordered::array({"a"}));
  EXPECT_EQ(gojson::Field(obj, "name")->get<std::string>(), "exact");
  EXPECT_EQ(gojson::Field(obj, "Name")->get<std::string>(), "exact");  // last fold match
  EXPECT_EQ(gojson::Field(obj, "missing"), nullptr);

  std::string s = "kept";
  EXPECT_TRUE(gojson::ReadString(obj, "absent", s).has_value());
  EXPECT_EQ(s, "kept");
  long long n = 0;
  auto bad = gojson::ReadInt(obj, "name", n);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message,
            "json: cannot unmarshal string into Go struct field name of type int");
  EXPECT_TRUE(gojson::ReadInt(obj, "extra", n).has_value());
  EXPECT_EQ(n, 1);
}

TEST(GoJson, ParseFailureIsAValueThatNeverQuotesTheInput) {
  auto r = gojson::Parse("{\"a\":");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "unexpected end of JSON input");
  auto secret = gojson::Parse("{\"access_token\": SECRETTOKEN}");
  ASSERT_FALSE(secret.has_value());
  EXPECT_EQ(secret.error().message.find("SECRET"), std::string::npos) << secret.error().message;
  EXPECT_EQ(secret.error().message.find("[json.exception"), std::string::npos);
  // The quote and whatever follows it go, also when the input itself looks like a tail.
  EXPECT_EQ(gojson::WithoutInputEcho(
                "syntax error - invalid literal; last read: 'x'; expected ','y'; expected '}'"),
            "syntax error - invalid literal");
  EXPECT_EQ(gojson::WithoutInputEcho("syntax error - unexpected '}'"),
            "syntax error - unexpected '}'");
}

}  // namespace
