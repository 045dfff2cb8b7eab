#include "kit/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using quro_core::kit::append_query;
using quro_core::kit::first_query_value;
using quro_core::kit::form_decode;
using quro_core::kit::form_encode;
using quro_core::kit::FormPairs;
using quro_core::kit::OriginKind;
using quro_core::kit::parse;
using quro_core::kit::same_origin;
using quro_core::kit::Url;

Url parsed(std::string_view text) {
  auto url = parse(text);
  EXPECT_TRUE(url.has_value()) << text << ": " << (url ? "" : url.error());
  return url.value_or(Url{});
}

struct HrefRow {
  std::string_view input;
  std::string_view href;
};

const HrefRow kValidRows[] = {
    // Case, default ports, blanks and controls.
    {"HTTPS://X.com:443", "https://x.com/"},
    {"HtTp://Example.COM:80/A/b", "http://example.com/A/b"},
    {"http://example.com:8080", "http://example.com:8080/"},
    {"http://example.com:0080/", "http://example.com/"},
    {"http://example.com:/", "http://example.com/"},
    {"ws://h:80/x", "ws://h/x"},
    {"wss://h:443/x", "wss://h/x"},
    {"wss://h:80/x", "wss://h:80/x"},
    {"ftp://h:21/x", "ftp://h/x"},
    {"  \x01https://x.com/ \x1f", "https://x.com/"},
    {"ht\ttp://x.c\nom/a\r/b", "http://x.com/a/b"},
    // IPv4 in every written form.
    {"http://127.1", "http://127.0.0.1/"},
    {"http://0x7f.0.0.1", "http://127.0.0.1/"},
    {"http://0177.0.0.1/", "http://127.0.0.1/"},
    {"http://2130706433/", "http://127.0.0.1/"},
    {"http://4294967295/", "http://255.255.255.255/"},
    {"http://1.2.3.4./", "http://1.2.3.4/"},
    {"http://0x/", "http://0.0.0.0/"},
    {"http://1.2.65535/", "http://1.2.255.255/"},
    // IPv6, compressed, lower case, the first longest zero run.
    {"http://[0:0::1]:8080/", "http://[::1]:8080/"},
    {"http://[0:0:0:0:0:0:0:1]", "http://[::1]/"},
    {"http://[::]/", "http://[::]/"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
    {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
    {"http://[1:2:3:4:5:6:0:8]/", "http://[1:2:3:4:5:6:0:8]/"},
    {"http://[ABCD::]/", "http://[abcd::]/"},
    {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
    {"https://[::1]:443/", "https://[::1]/"},
    // Domains: case folding, percent escapes, international names.
    {"http://%65xample.com/", "http://example.com/"},
    {"http://m\xC3\xBCnchen.de/", "http://xn--mnchen-3ya.de/"},
    {"http://\xE4\xB8\xAD\xE5\x9B\xBD/", "http://xn--fiqs8s/"},
    {"http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", "http://ex.com/"},
    {"http://XN--MNCHEN-3YA.de/", "http://xn--mnchen-3ya.de/"},
    {"http://-a-.com/", "http://-a-.com/"},
    {"http://a_b.com/", "http://a_b.com/"},
    {"http://a..b/", "http://a..b/"},
    {"http://a./", "http://a./"},
    // Paths: dot segments in plain and escaped form, backslashes, escapes.
    {"https://a/b/../c/./d", "https://a/c/d"},
    {"https://a/b/%2e%2E/c/%2e/d/%2E", "https://a/c/d/"},
    {"https://a/b/c/..", "https://a/b/"},
    {"https://a/../../x", "https://a/x"},
    {"https://a/.../x", "https://a/.../x"},
    {"http:\\\\a\\b\\c", "http://a/b/c"},
    {"http://x.com/a b<>\"`{}|^?/", "http://x.com/a%20b%3C%3E%22%60%7B%7D|^?/"},
    {"http://x.com/\xE4\xB8\xAD?\xE4\xB8\xAD#\xE4\xB8\xAD",
     "http://x.com/%E4%B8%AD?%E4%B8%AD#%E4%B8%AD"},
    {"http://x.com/%zz%41", "http://x.com/%zz%41"},
    // Queries and fragments: present but empty stays apart from absent.
    {"https://x.com/?", "https://x.com/?"},
    {"https://x.com/#", "https://x.com/#"},
    {"https://x.com?#", "https://x.com/?#"},
    {"https://x.com/p?a b'c#d e`f", "https://x.com/p?a%20b%27c#d%20e%60f"},
    {"foo://h/p?a b'c", "foo://h/p?a%20b'c"},
    {"https://x.com/#a#b?c", "https://x.com/#a#b?c"},
    // User information.
    {"http://user:pass@host/", "http://user:pass@host/"},
    {"http://user:p a:ss@host/", "http://user:p%20a%3Ass@host/"},
    {"http://us@er@host/", "http://us%40er@host/"},
    {"http://user:@host/", "http://user@host/"},
    {"http://:pass@host/", "http://:pass@host/"},
    {"http://:@host/", "http://host/"},
    // Other schemes: with a host, with an opaque path, or with neither.
    {"quroclass://join/abc", "quroclass://join/abc"},
    {"QUROCLASS://JOIN/abc", "quroclass://JOIN/abc"},
    {"quroclass:join?c=ABC", "quroclass:join?c=ABC"},
    {"quroclass:///abc", "quroclass:///abc"},
    {"quroclass://join//abc", "quroclass://join//abc"},
    {"quroclass://join", "quroclass://join"},
    {"mailto:x@y.com", "mailto:x@y.com"},
    {"mailto:X Y\x7f", "mailto:X Y%7F"},
    {"javascript:alert(1)", "javascript:alert(1)"},
    {"foo://h:12/p", "foo://h:12/p"},
    {"foo://h:/p", "foo://h/p"},
    {"foo:/.//x", "foo:/.//x"},
    {"foo://a%20b/", "foo://a%20b/"},
    {"foo://\xC3\xA9/", "foo://%C3%A9/"},
};

TEST(UrlParse, NormalisesValidInputs) {
  for (const auto& row : kValidRows) {
    SCOPED_TRACE(row.input);
    const auto url = parse(row.input);
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->serialize(), row.href);
  }
}

TEST(UrlParse, ReadsBackItsOwnSerialisation) {
  for (const auto& row : kValidRows) {
    SCOPED_TRACE(row.input);
    const Url first = parsed(row.input);
    const auto second = parse(first.serialize());
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(*second, first);
  }
}

TEST(UrlParse, SplitsSpecialUrlIntoComponents) {
  const Url url = parsed("HTTPS://Ann:Secret@Example.COM:8443/a/%2e/b/c?x=1#top");
  EXPECT_EQ(url.scheme, "https");
  EXPECT_EQ(url.username, "Ann");
  EXPECT_EQ(url.password, "Secret");
  EXPECT_EQ(url.host, "example.com");
  EXPECT_EQ(url.port, 8443);
  EXPECT_EQ(url.path_segments, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(url.path(), "/a/b/c");
  EXPECT_FALSE(url.has_opaque_path());
  EXPECT_EQ(url.query, "x=1");
  EXPECT_EQ(url.fragment, "top");
  EXPECT_TRUE(url.is_special());

  const Url bare = parsed("https://example.com");
  EXPECT_EQ(bare.port, std::nullopt);
  EXPECT_EQ(bare.path(), "/");
  EXPECT_EQ(bare.query, std::nullopt);
  EXPECT_EQ(bare.fragment, std::nullopt);
  const Url empty_parts = parsed("https://example.com/?#");
  EXPECT_EQ(empty_parts.query, "");
  EXPECT_EQ(empty_parts.fragment, "");
}

TEST(UrlParse, KeepsTheTwoShapesOfNonSpecialUrls) {
  const Url with_host = parsed("quroclass://join/AB-CD");
  EXPECT_FALSE(with_host.is_special());
  EXPECT_EQ(with_host.host, "join");
  EXPECT_EQ(with_host.path(), "/AB-CD");
  EXPECT_FALSE(with_host.has_opaque_path());

  const Url opaque = parsed("quroclass:join?c=AB#x");
  EXPECT_EQ(opaque.host, std::nullopt);
  EXPECT_TRUE(opaque.has_opaque_path());
  EXPECT_EQ(opaque.path(), "join");
  EXPECT_EQ(opaque.query, "c=AB");
  EXPECT_EQ(opaque.fragment, "x");

  const Url empty_host = parsed("quroclass:///abc");
  EXPECT_EQ(empty_host.host, "");
  EXPECT_EQ(empty_host.path(), "/abc");
}

TEST(UrlParse, ResolvesRelativeReferences) {
  struct Row {
    std::string_view base;
    std::string_view input;
    std::string_view href;
  };
  const Row rows[] = {
      {"https://svc.example.com/", "v1/x", "https://svc.example.com/v1/x"},
      {"https://svc.example.com/a/b", "v1/x", "https://svc.example.com/a/v1/x"},
      {"https://svc.example.com/a/b?q", "/x", "https://svc.example.com/x"},
      {"https://svc.example.com/a/b/c", "../x", "https://svc.example.com/a/x"},
      {"https://svc.example.com/a/b/c", "../../../../x", "https://svc.example.com/x"},
      {"https://svc.example.com/", "v1/%2e%2e/x", "https://svc.example.com/x"},
      {"https://svc.example.com/a/b?old#f", "?q", "https://svc.example.com/a/b?q"},
      {"https://svc.example.com/a/b?old#f", "?", "https://svc.example.com/a/b?"},
      {"https://svc.example.com/a/b?old#g", "#f", "https://svc.example.com/a/b?old#f"},
      {"https://svc.example.com/a/b?old#g", "", "https://svc.example.com/a/b?old"},
      {"https://svc.example.com/a/b", "//other.com/x", "https://other.com/x"},
      {"https://svc.example.com/a/b", "\\\\other.com\\x", "https://other.com/x"},
      {"https://svc.example.com/a/b", "https:foo", "https://svc.example.com/a/foo"},
      {"https://svc.example.com/a/b", "http:foo", "http://foo/"},
      {"https://svc.example.com/", "https://evil.com/v1/x", "https://evil.com/v1/x"},
      {"https://svc.example.com:8443/", "v1/x y?c=\xE4\xB8\xAD", "https://svc.example.com:8443/v1/x%20y?c=%E4%B8%AD"},
      {"http://127.0.0.1:53124/callback", "/callback?code=1&state=2",
       "http://127.0.0.1:53124/callback?code=1&state=2"},
      {"http://[::1]:8080/", "v1/x", "http://[::1]:8080/v1/x"},
      {"quroclass://join/abc", "x", "quroclass://join/x"},
      {"foo:/a/b/c", "../x", "foo:/a/x"},
      {"mailto:a@b", "#x", "mailto:a@b#x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.base << " + " << row.input);
    const auto url = parse(row.input, parsed(row.base));
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->serialize(), row.href);
  }
}

TEST(UrlParse, RefusesMalformedInput) {
  const std::string_view rows[] = {
      "",
      "   ",
      "no scheme",
      "/x",
      "1http://a/",
      "http://",
      "http:",
      "https://?x",
      "http://user@/",
      "http://:80/",
      "foo://:1/p",
      "http://exa mple.com",
      "http://a:99999",
      "http://a:65536/",
      "http://a:1x",
      "http://a:-1/",
      "http://1.2.3.256",
      "http://1.2.3.4.5",
      "http://4294967296",
      "http://0x100000000",
      "http://999999999999999999999/",
      "http://256.1.1.1/",
      "http://1.2.3.09",
      "http://foo.09",
      "http://[::1",
      "http://[::1]x/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[1::2::3]/",
      "http://[12345::]/",
      "http://[::1.2.3]/",
      "http://[::1.2.3.04]/",
      "http://[]/",
      "http://[g::]/",
      "http://a<b/",
      "http://a^b/",
      "http://a|b/",
      "http://a%25b/",
      "http://%ff/",
      "http://a%00b/",
      "foo://a b/",
      "foo://a<b/",
      "http://xn--a.com/",
      "http://a\xE2\x80\x8D" "b/",
      "file:///etc/passwd",
      // Invalid UTF-8: stray continuation, truncation, overlong form,
      // surrogate, past U+10FFFF, bytes never used.
      "http://a/\x80",
      "http://a/\xE4\xB8",
      "http://a/\xC0\xAF",
      "http://a/\xED\xA0\x80",
      "http://a/\xF4\x90\x80\x80",
      "http://a/\xFF",
      "\xC3(http://a/",
  };
  for (const auto text : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    const auto url = parse(text);
    ASSERT_FALSE(url.has_value()) << url->serialize();
    EXPECT_FALSE(url.error().empty());
  }
}

TEST(UrlParse, GivesShortReasons) {
  struct Row {
    std::string_view input;
    std::string_view reason;
  };
  const Row rows[] = {
      {"", "missing scheme"},
      {"example.com", "missing scheme"},
      {"http://", "missing host"},
      {"http://a:1x", "invalid port"},
      {"http://1.2.3.256", "invalid IPv4 address"},
      {"http://[::1", "invalid IPv6 address"},
      {"http://a<b/", "forbidden host code point"},
      {"http://a/\xFF", "invalid UTF-8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const auto url = parse(row.input);
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error(), row.reason);
  }
}

TEST(UrlParse, RefusesRelativeReferencesItCannotResolve) {
  const Url opaque = parsed("mailto:a@b");
  EXPECT_FALSE(parse("x", opaque).has_value());
  EXPECT_FALSE(parse("?q", opaque).has_value());
  const Url base = parsed("https://svc.example.com/");
  for (const std::string_view text : {"//", "//exa mple.com/", "http://[::1", "\xFF"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text, base).has_value());
  }
}

// Every prefix and every one-byte change of a valid address either fails or
// gives a URL whose text reads back to itself; none may crash.
TEST(UrlParse, SurvivesTruncatedAndAlteredInput) {
  const Url base = parsed("https://svc.example.com/a/b?q#f");
  const std::string replacements("\0\t /\\?#@:[].%\xFF\xC3", 15);
  const std::string_view samples[] = {
      "HTTPS://user:pass@[0:0::1]:8443/a/../b?c=%41#frag",
      "http://0x7f.1:80/%2e%2E/\xE4\xB8\xAD?q#f",
      "quroclass:join?c=AB-CD",
      "foo://h:1/p/./q",
      "//m\xC3\xBCnchen.de/x",
  };
  const auto check = [&](const std::string& text) {
    for (const Url* against : {static_cast<const Url*>(nullptr), &base}) {
      const auto url = against ? parse(text, *against) : parse(text);
      if (!url) continue;
      const auto again = parse(url->serialize());
      ASSERT_TRUE(again.has_value()) << text << " -> " << url->serialize();
      EXPECT_EQ(again->serialize(), url->serialize()) << text;
    }
  };
  for (const auto sample : samples) {
    for (std::size_t length = 0; length <= sample.size(); ++length) check(std::string(sample.substr(0, length)));
    for (std::size_t index = 0; index < sample.size(); ++index) {
      for (const char replacement : replacements) {
        std::string text(sample);
        text[index] = replacement;
        check(text);
      }
    }
  }
}

TEST(UrlOrigin, ComparesSchemeHostAndPort) {
  struct Row {
    std::string_view first;
    std::string_view second;
    bool same;
  };
  const Row rows[] = {
      {"https://svc.example.com/", "https://SVC.example.com:443/v1/x?y#z", true},
      {"https://svc.example.com/", "https://user:pw@svc.example.com/", true},
      {"http://127.0.0.1:8080/", "http://127.1:8080/a", true},
      {"http://[::1]/", "http://[0::1]:80/", true},
      {"https://svc.example.com/", "http://svc.example.com/", false},
      {"https://svc.example.com/", "https://svc.example.com:8443/", false},
      {"https://svc.example.com/", "https://evil.example.com/", false},
      {"https://svc.example.com/", "wss://svc.example.com/", false},
      {"http://a/", "ws://a/", false},
      {"quroclass://join/x", "quroclass://join/x", false},
      {"mailto:a@b", "mailto:a@b", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.first << " vs " << row.second);
    EXPECT_EQ(same_origin(parsed(row.first), parsed(row.second)), row.same);
    EXPECT_EQ(same_origin(parsed(row.second), parsed(row.first)), row.same);
  }
}

TEST(UrlOrigin, SerialisesTupleAndOpaqueOrigins) {
  struct Row {
    std::string_view input;
    OriginKind kind;
    std::string_view text;
  };
  const Row rows[] = {
      {"HTTPS://Example.com:443/a?b#c", OriginKind::Tuple, "https://example.com"},
      {"http://[::1]:8080/", OriginKind::Tuple, "http://[::1]:8080"},
      {"wss://h:444/", OriginKind::Tuple, "wss://h:444"},
      {"ftp://h/", OriginKind::Tuple, "ftp://h"},
      {"quroclass://join/x", OriginKind::Opaque, "null"},
      {"mailto:x", OriginKind::Opaque, "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const auto origin = parsed(row.input).origin();
    EXPECT_EQ(origin.kind, row.kind);
    EXPECT_EQ(origin.serialize(), row.text);
  }
}

TEST(UrlForm, EncodesPairs) {
  struct Row {
    FormPairs pairs;
    std::string_view text;
  };
  const Row rows[] = {
      {{}, ""},
      {{{"a", "1"}, {"b", "x y"}}, "a=1&b=x+y"},
      {{{"", ""}}, "="},
      {{{"a*-._~!'()", "\n+&=%/"}}, "a*-._%7E%21%27%28%29=%0A%2B%26%3D%25%2F"},
      {{{"\xE5\x90\x8D \xE5\xAD\x97", "\xE4\xB8\xAD"}}, "%E5%90%8D+%E5%AD%97=%E4%B8%AD"},
      {{{"redirect_uri", "http://127.0.0.1:5/callback"}}, "redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcallback"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(form_encode(row.pairs), row.text);
  }
}

TEST(UrlForm, DecodesText) {
  struct Row {
    std::string_view text;
    FormPairs pairs;
  };
  const Row rows[] = {
      {"", {}},
      {"a=1&b=x+y", {{"a", "1"}, {"b", "x y"}}},
      {"a&&b=&=c", {{"a", ""}, {"b", ""}, {"", "c"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"%2B+%2b=%20", {{"+ +", " "}}},
      {"%zz=%4&x=%", {{"%zz", "%4"}, {"x", "%"}}},
      {"%E4%B8%AD=%e6%96%87", {{"\xE4\xB8\xAD", "\xE6\x96\x87"}}},
      {"x=%ff%41&%C3%28=1", {{"x", "\xEF\xBF\xBD" "A"}, {"\xEF\xBF\xBD(", "1"}}},
      {"c=1&c=2", {{"c", "1"}, {"c", "2"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(form_decode(row.text), row.pairs);
  }
}

TEST(UrlForm, RoundTripsAnyText) {
  const FormPairs pairs = {
      {"\xE5\xAD\xA6\xE7\x94\x9F \xE5\xA7\x93\xE5\x90\x8D", "\xE5\xBC\xA0\xE4\xB8\x89 + \xE6\x9D\x8E\xE5\x9B\x9B"},
      {"+", "%zz"},
      {"a=b&c", "=&=+% "},
      {"", ""},
  };
  EXPECT_EQ(form_decode(form_encode(pairs)), pairs);
}

TEST(UrlQuery, FindsTheFirstValueOfAName) {
  struct Row {
    std::string_view url;
    std::string_view name;
    std::optional<std::string> value;
  };
  const Row rows[] = {
      {"https://x.com/j?c=ABCD-EFGH&c=other", "c", "ABCD-EFGH"},
      {"https://x.com/j?C=ABCD&c=efgh", "c", "efgh"},
      {"https://x.com/j?c=&c=ABCD", "c", ""},
      {"https://x.com/j?code=%E4%B8%AD+x", "code", "\xE4\xB8\xAD x"},
      {"https://x.com/j?a=1", "c", std::nullopt},
      {"https://x.com/j?", "c", std::nullopt},
      {"https://x.com/j#c=1", "c", std::nullopt},
      {"quroclass:join?c=AB", "c", "AB"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(first_query_value(parsed(row.url), row.name), row.value);
  }
}

TEST(UrlQuery, AppendsEncodedPairs) {
  struct Row {
    std::string_view url;
    std::string_view href;
  };
  const Row rows[] = {
      {"https://idp.example.com/auth", "https://idp.example.com/auth?state=a+b&scope=openid+profile"},
      {"https://idp.example.com/auth?", "https://idp.example.com/auth?state=a+b&scope=openid+profile"},
      {"https://idp.example.com/auth?x=1#f", "https://idp.example.com/auth?x=1&state=a+b&scope=openid+profile#f"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    Url url = parsed(row.url);
    append_query(url, {{"state", "a b"}, {"scope", "openid profile"}});
    EXPECT_EQ(url.serialize(), row.href);
    EXPECT_EQ(first_query_value(url, "state"), "a b");
  }
  Url untouched = parsed("https://x.com/");
  append_query(untouched, {});
  EXPECT_EQ(untouched.query, std::nullopt);
}

}  // namespace
