// What the conformance data does not show: null versus empty components, the views,
// origins by scheme, bytes that are not UTF-8, strict domain conversion and very long
// inputs.
#include "support/url.h"

#include <gtest/gtest.h>

#include <string>

namespace tavro::support {
namespace {

TEST(Url, TellsNullComponentsFromEmptyOnes) {
  struct Case {
    const char* input;
    bool has_query, has_fragment, has_host;
  };
  const Case cases[] = {
      {"http://a/", false, false, true},   {"http://a/?", true, false, true},
      {"http://a/#", false, true, true},   {"http://a/?#", true, true, true},
      {"mailto:x", false, false, false},   {"file:///x", false, false, true},
      {"sc://", false, false, true},       {"sc:/x?", true, false, false},
  };
  for (const Case& c : cases) {
    auto u = Url::parse(c.input);
    ASSERT_TRUE(u.has_value()) << c.input;
    EXPECT_EQ(u->has_query(), c.has_query) << c.input;
    EXPECT_EQ(u->has_fragment(), c.has_fragment) << c.input;
    EXPECT_EQ(u->has_host(), c.has_host) << c.input;
    EXPECT_EQ(u->search(), "") << c.input;
    EXPECT_EQ(u->hash(), "") << c.input;
  }
}

TEST(Url, ViewsMatchTheComponents) {
  auto u = Url::parse("HTTPS://us%20er:p@ss@Example.COM:8443/a/../b/c?q=1&r#frag");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->href(), "https://us%20er:p%40ss@example.com:8443/b/c?q=1&r#frag");
  EXPECT_EQ(u->scheme_view(), "https");
  EXPECT_EQ(u->username_view(), "us%20er");
  EXPECT_EQ(u->password_view(), "p%40ss");
  EXPECT_EQ(u->hostname_view(), "example.com");
  EXPECT_EQ(u->port_view(), "8443");
  EXPECT_EQ(u->port_number(), 8443);
  EXPECT_EQ(u->pathname_view(), "/b/c");
  EXPECT_EQ(u->query_view(), "q=1&r");
  EXPECT_EQ(u->fragment_view(), "frag");
  EXPECT_EQ(u->host(), "example.com:8443");
  EXPECT_TRUE(u->is_special());
  EXPECT_FALSE(u->has_opaque_path());

  auto default_port = Url::parse("http://h:80/");
  ASSERT_TRUE(default_port.has_value());
  EXPECT_EQ(default_port->port_number(), std::nullopt);
  EXPECT_EQ(default_port->host(), "h");

  auto opaque = Url::parse("mailto:someone@example.com?subject=hi");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->pathname_view(), "someone@example.com");
  EXPECT_EQ(opaque->hostname_view(), "");
}

TEST(Url, OriginBySchemeKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://a.example:443/x", "https://a.example"},
      {"http://a.example:8080/x", "http://a.example:8080"},
      {"ws://[::1]:9000/", "ws://[::1]:9000"},
      {"ftp://f/", "ftp://f"},
      {"file:///etc/passwd", "null"},
      {"tavro://open/x", "null"},
      {"data:text/plain,x", "null"},
      {"blob:https://a.example/uuid", "https://a.example"},
      {"blob:ftp://f/uuid", "null"},
      {"blob:not a url", "null"},
  };
  for (const auto& [input, origin] : cases) {
    auto u = Url::parse(input);
    ASSERT_TRUE(u.has_value()) << input;
    EXPECT_EQ(u->origin(), origin) << input;
  }
}

TEST(Url, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  auto u = Url::parse("http://h/a\xFF" "b?\xC3(#\xE2\x82");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->pathname(), "/a%EF%BF%BDb");
  EXPECT_EQ(u->search(), "?%EF%BF%BD(");
  EXPECT_EQ(u->hash(), "#%EF%BF%BD");
  // In a host they decode to U+FFFD, which no domain may hold.
  EXPECT_FALSE(Url::parse("http://a\xFF.com/").has_value());
  EXPECT_FALSE(Url::parse("http://%FF.com/").has_value());
}

TEST(Url, StrictDomainToAsciiAppliesHyphenLengthAndAsciiRules) {
  struct Case {
    const char* domain;
    const char* lenient;  // nullptr: failure
    const char* strict;
  };
  const std::string long_label(64, 'a');
  const Case cases[] = {
      {"Example.COM", "example.com", "example.com"},
      {"a_b.com", "a_b.com", nullptr},
      {"-x.com", "-x.com", nullptr},
      {"ab--c.com", "ab--c.com", nullptr},
      {"b\xC3\xBC" "cher.de", "xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"a..b", "a..b", nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto lenient = domain_to_ascii(c.domain);
    auto strict = domain_to_ascii(c.domain, true);
    EXPECT_EQ(lenient.value_or("(failure)"), c.lenient ? c.lenient : "(failure)") << c.domain;
    EXPECT_EQ(strict.value_or("(failure)"), c.strict ? c.strict : "(failure)") << c.domain;
  }
  EXPECT_TRUE(domain_to_ascii(long_label + ".com").has_value());
  EXPECT_FALSE(domain_to_ascii(long_label + ".com", true).has_value());
}

// Long inputs go through in one pass; these would take minutes if any step were
// quadratic in the length.
TEST(Url, VeryLongInputs) {
  std::string dots = "http://h/";
  for (int i = 0; i < 200000; ++i) dots += "a/../";
  auto u = Url::parse(dots + "end");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->href(), "http://h/end");

  const std::string at_signs(300000, '@');
  EXPECT_FALSE(Url::parse("http://" + at_signs).has_value());
  auto credentials = Url::parse("http://" + at_signs + "h/");
  ASSERT_TRUE(credentials.has_value());
  EXPECT_EQ(credentials->hostname(), "h");
  EXPECT_EQ(credentials->username().size(), 3 * (at_signs.size() - 1));

  const std::string labels = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "xn--a.";
    return s;
  }();
  auto host = Url::parse("https://" + labels + "com/");
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->hostname(), labels + "com");

  const std::string spaces(500000, ' ');
  EXPECT_FALSE(Url::parse(spaces + "\t\n" + spaces).has_value());
}

}  // namespace
}  // namespace tavro::support
