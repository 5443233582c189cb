// The URL parser against the web platform's conformance data: every case, every component.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/json.h"
#include "support/url.h"

namespace tavro::support {
namespace {

Json load(const std::string& name) {
  std::ifstream in(std::string(TAVRO_TESTDATA_DIR) + "/wpt/" + name);
  EXPECT_TRUE(in.good()) << name;
  return Json::parse(in);
}

std::optional<Url> parse_with_base(const std::string& input, const Json& base) {
  if (base.is_null()) return Url::parse(input);
  auto b = Url::parse(base.get<std::string>());
  if (!b) return std::nullopt;
  return Url::parse(input, &*b);
}

TEST(UrlConformance, EveryCaseOfUrlTestData) {
  const Json cases = load("urltestdata.json");
  size_t checked = 0;
  for (const Json& c : cases) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    SCOPED_TRACE("input: " + input + "  base: " + c["base"].dump());
    auto url = parse_with_base(input, c["base"]);
    ++checked;
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.has_value()) << "parsed to " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "failed to parse, expected " << c["href"];
      continue;
    }
    EXPECT_EQ(url->href(), c["href"].get<std::string>());
    EXPECT_EQ(url->protocol(), c["protocol"].get<std::string>());
    EXPECT_EQ(url->username(), c["username"].get<std::string>());
    EXPECT_EQ(url->password(), c["password"].get<std::string>());
    EXPECT_EQ(url->host(), c["host"].get<std::string>());
    EXPECT_EQ(url->hostname(), c["hostname"].get<std::string>());
    EXPECT_EQ(url->port(), c["port"].get<std::string>());
    EXPECT_EQ(url->pathname(), c["pathname"].get<std::string>());
    EXPECT_EQ(url->search(), c["search"].get<std::string>());
    EXPECT_EQ(url->hash(), c["hash"].get<std::string>());
    if (c.contains("origin")) {
      EXPECT_EQ(url->origin(), c["origin"].get<std::string>());
    }
    // The serialisation is itself a URL that parses to the same serialisation.
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again.has_value()) << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
  std::printf("urltestdata.json: %zu cases checked\n", checked);
}

TEST(UrlConformance, EveryCaseOfToAsciiData) {
  const Json cases = load("toascii.json");
  for (const Json& c : cases) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    SCOPED_TRACE("input: " + input);
    auto url = Url::parse("https://" + input + "/x");
    auto ascii = domain_to_ascii(input);
    if (c["output"].is_null()) {
      EXPECT_FALSE(url.has_value()) << "parsed to " << url->href();
      EXPECT_FALSE(ascii.has_value()) << *ascii;
      continue;
    }
    const std::string output = c["output"];
    EXPECT_EQ(ascii.value_or("(failure)"), output);
    if (!url) {
      ADD_FAILURE() << "failed to parse, expected host " << output;
      continue;
    }
    EXPECT_EQ(url->host(), output);
    EXPECT_EQ(url->hostname(), output);
    EXPECT_EQ(url->pathname(), "/x");
    EXPECT_EQ(url->href(), "https://" + output + "/x");
  }
}

}  // namespace
}  // namespace tavro::support
