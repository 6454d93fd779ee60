// The URL module against Go's net/url: what it parses, how it reports what it cannot, how it
// resolves references and writes URLs and query strings back out.
#include "framework/common/url/url.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlParse, SplitsTheParts) {
  struct Case {
    std::string_view raw;
    std::string_view scheme, opaque, user, password, host, path, raw_path, query, fragment;
  };
  const Case cases[] = {
      {"https://user:p%40ss@kms.example.test:8443/api/v2/keys?x=1&y=a+b#frag", "https", "", "user",
       "p@ss", "kms.example.test:8443", "/api/v2/keys", "", "x=1&y=a+b", "frag"},
      {"HTTPS://Kms.Example.Test/", "https", "", "", "", "Kms.Example.Test", "/", "", "", ""},
      {"http://[fe80::1%25en0]:8080/", "http", "", "", "", "[fe80::1%en0]:8080", "/", "", "", ""},
      {"http://x/a%2Fb%20c", "http", "", "", "", "x", "/a/b c", "/a%2Fb%20c", "", ""},
      {"http://x/#a%20b", "http", "", "", "", "x", "/", "", "", "a b"},
      {"mailto:someone@example.test", "mailto", "someone@example.test", "", "", "", "", "", "", ""},
      {"file:///etc/hosts", "file", "", "", "", "", "/etc/hosts", "", "", ""},
      {"//host/p?q", "", "", "", "", "host", "/p", "", "q", ""},
      {"a b/c", "", "", "", "", "", "a b/c", "a b/c", "", ""},
      {"*", "", "", "", "", "", "*", "", "", ""},
  };
  for (const Case& c : cases) {
    auto u = url::ParseURL(c.raw);
    ASSERT_TRUE(u) << c.raw << ": " << u.error().message;
    EXPECT_EQ(u->Scheme, c.scheme) << c.raw;
    EXPECT_EQ(u->Opaque, c.opaque) << c.raw;
    EXPECT_EQ(u->Username, c.user) << c.raw;
    EXPECT_EQ(u->Password, c.password) << c.raw;
    EXPECT_EQ(u->HasPassword, !c.password.empty()) << c.raw;
    EXPECT_EQ(u->Host, c.host) << c.raw;
    EXPECT_EQ(u->Path, c.path) << c.raw;
    EXPECT_EQ(u->RawPath, c.raw_path) << c.raw;
    EXPECT_EQ(u->RawQuery, c.query) << c.raw;
    EXPECT_EQ(u->Fragment, c.fragment) << c.raw;
  }
}

TEST(UrlParse, ReportsFailuresAsGoDoes) {
  struct Case {
    std::string_view raw;
    std::string_view message;
  };
  const Case cases[] = {
      {"http://kms\x01.test/",
       R"(parse "http://kms\x01.test/": net/url: invalid control character in URL)"},
      {"http://kms.test/\x7f",
       R"(parse "http://kms.test/\x7f": net/url: invalid control character in URL)"},
      {":no-scheme", R"(parse ":no-scheme": missing protocol scheme)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://host:port/", R"(parse "http://host:port/": invalid port ":port" after host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://%41/", R"(parse "http://%41/": invalid URL escape "%41")"},
      {"http://x/%zz", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
      {"http://x/%2", R"(parse "http://x/%2": invalid URL escape "%2")"},
      {"http://us er@x/", R"(parse "http://us er@x/": net/url: invalid userinfo)"},
      // A bad fragment is reported with the whole text, a bad rest without the fragment.
      {"http://x/#%zz", R"(parse "http://x/#%zz": invalid URL escape "%zz")"},
      {"http://x/%zz#f", R"(parse "http://x/%zz": invalid URL escape "%zz")"},
  };
  for (const Case& c : cases) {
    auto u = url::ParseURL(c.raw);
    ASSERT_FALSE(u) << c.raw;
    EXPECT_EQ(u.error().message, c.message) << c.raw;
  }
}

TEST(UrlString, WritesParsedURLsBackUnchanged) {
  const std::string_view cases[] = {
      "https://kms.example.test:8443/api/v2/keys?x=1#f",
      "https://user:p%40ss@kms.example.test/",
      "http://[fe80::1%25en0]:8080/",
      "http://x/a%2Fb",
      "http://www.example.test/?q=go+language#foo%26bar",
      "mailto:someone@example.test",
      "mailto:?subject=hi",
      "file:///etc/hosts",
      "unix:/var/run/socket",
      "http://x/p?",
      "//host/p",
      "a/b?c#d",
      "./a:b",
  };
  for (std::string_view raw : cases) {
    auto u = url::ParseURL(raw);
    ASSERT_TRUE(u) << raw << ": " << u.error().message;
    EXPECT_EQ(u->String(), raw);
  }
}

TEST(UrlString, EscapesWhatTheFieldsHold) {
  url::ParsedURL u;
  u.Scheme = "https";
  u.Host = "kms.test";
  u.Path = "/keys/a b?c";
  u.Fragment = "x y";
  EXPECT_EQ(u.String(), "https://kms.test/keys/a%20b%3Fc#x%20y");
  // Without a scheme, a first segment with a colon would read as one.
  url::ParsedURL relative;
  relative.Path = "a:b/c";
  EXPECT_EQ(relative.String(), "./a:b/c");
  // A path without a leading slash under a host gets one.
  url::ParsedURL rootless;
  rootless.Scheme = "http";
  rootless.Host = "h";
  rootless.Path = "p";
  EXPECT_EQ(rootless.String(), "http://h/p");
}

// The reference resolution examples of RFC 3986, section 5.4, normal and abnormal.
TEST(UrlResolve, FollowsTheStandardExamples) {
  struct Case {
    std::string_view ref;
    std::string_view want;
  };
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples.
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  auto base = url::ParseURL("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  for (const Case& c : cases) {
    auto ref = url::ParseURL(c.ref);
    ASSERT_TRUE(ref) << c.ref << ": " << ref.error().message;
    EXPECT_EQ(base->ResolveReference(*ref).String(), c.want) << c.ref;
  }
}

TEST(UrlResolve, KeepsEscapedSegmentsOfTheClient) {
  // How the key service client builds its URLs: an escaped ID under the API base.
  auto base = url::ParseURL("https://kms.test/api/v2/");
  auto ref = url::ParseURL("keys/" + url::PathEscape("a/b c") + "/policies");
  ASSERT_TRUE(base && ref);
  auto resolved = base->ResolveReference(*ref);
  EXPECT_EQ(resolved.String(), "https://kms.test/api/v2/keys/a%2Fb%20c/policies");
  EXPECT_EQ(resolved.EscapedPath(), "/api/v2/keys/a%2Fb%20c/policies");
  EXPECT_EQ(resolved.Path, "/api/v2/keys/a/b c/policies");
  // A base URL written with a trailing slash before "/api/v2/" keeps the double slash.
  auto doubled = url::ParseURL("https://kms.test//api/v2/");
  ASSERT_TRUE(doubled);
  EXPECT_EQ(doubled->ResolveReference(*url::ParseURL("keys")).String(),
            "https://kms.test//api/v2/keys");
}

TEST(UrlEscape, EscapesEachComponentByItsRules) {
  struct Case {
    std::string_view text;
    std::string_view path, query;
  };
  const Case cases[] = {
      {"", "", ""},
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a%20b", "a+b"},
      {"/?;,", "%2F%3F%3B%2C", "%2F%3F%3B%2C"},
      {"$&+:=@", "$&+:=@", "%24%26%2B%3A%3D%40"},
      {"%#!*'()", "%25%23%21%2A%27%28%29", "%25%23%21%2A%27%28%29"},
      {"caf\xc3\xa9\xff", "caf%C3%A9%FF", "caf%C3%A9%FF"},
      {std::string_view("\0\n", 2), "%00%0A", "%00%0A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(url::PathEscape(c.text), c.path) << c.text;
    EXPECT_EQ(url::QueryEscape(c.text), c.query) << c.text;
  }
}

TEST(UrlEscape, EncodesValuesInNameOrder) {
  const url::Values values = {
      {"b", {"2", "1"}}, {"a b", {"x&y=z"}}, {"empty", {""}}, {"none", {}}, {"B", {"upper"}},
  };
  EXPECT_EQ(url::EncodeValues(values), "B=upper&a+b=x%26y%3Dz&b=2&b=1&empty=");
  EXPECT_EQ(url::EncodeValues({}), "");
}

TEST(UrlEscape, ParsesQueriesLeavingOutWhatCannotBeRead) {
  struct Case {
    std::string_view query;
    url::Values want;
  };
  const Case cases[] = {
      {"", {}},
      {"a=1&b=2&a=3", {{"a", {"1", "3"}}, {"b", {"2"}}}},
      {"q=a+b%20c%2B&flag&=empty-name", {{"q", {"a b c+"}}, {"flag", {""}}, {"", {"empty-name"}}}},
      {"&&a=1&", {{"a", {"1"}}}},
      {"bad=%zz&ok=1&semi=1;x=2&%g=1", {{"ok", {"1"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(url::ParseQuery(c.query), c.want) << c.query;

  auto parsed = url::ParseURL("https://h/p?b=2&a=1#f");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Query(), (url::Values{{"a", {"1"}}, {"b", {"2"}}}));

  EXPECT_EQ(url::QueryUnescape("a+b%2Fc").value(), "a b/c");
  ASSERT_FALSE(url::QueryUnescape("100%"));
  EXPECT_EQ(url::QueryUnescape("100%").error().message, R"(invalid URL escape "%")");
}

}  // namespace
