/*
 * Checks how a deep link is taken from the program's arguments, how the accepted schemes are read
 * from settings, and which payloads count as a list of URLs. Each test runs a table of inputs
 * through one function and compares the result with the expected value.
 */
#include "services/deep_link/launch_url.h"

#include <gtest/gtest.h>

namespace tavro::services::deep_link {
namespace {

TEST(LaunchUrl, OnlyTheProgramAndOneUrlOfAConfiguredScheme) {
  const std::vector<std::string> tavro = {"tavro"};
  const struct {
    std::vector<std::string> argv;
    const char* accepted;  // nullptr: no deep link
  } cases[] = {
      {{"/usr/bin/tavro", "tavro://open/x"}, "tavro://open/x"},
      {{"/usr/bin/tavro", "TAVRO://Open/X"}, "tavro://Open/X"},
      {{"/usr/bin/tavro", "tavro:open"}, "tavro:open"},
      {{"/usr/bin/tavro"}, nullptr},
      {{}, nullptr},
      {{"/usr/bin/tavro", "tavro://open/x", "more"}, nullptr},
      {{"/usr/bin/tavro", "--url", "tavro://open/x"}, nullptr},
      {{"/usr/bin/tavro", "https://tavro.app/"}, nullptr},
      {{"/usr/bin/tavro", "tavros://open/x"}, nullptr},
      {{"/usr/bin/tavro", "open/x"}, nullptr},
      {{"/usr/bin/tavro", ""}, nullptr},
      // What arrives for bytes that were not UTF-8.
      {{"/usr/bin/tavro", "tavro://open/\xEF\xBF\xBD"}, nullptr},
  };
  // shown names the second argument in failure messages, or a placeholder when the list is empty
  // or holds only the program.
  for (const auto& c : cases) {
    auto url = launch_deep_link(c.argv, tavro);
    std::string shown = c.argv.size() > 1 ? c.argv[1] : "(no argument)";
    if (c.accepted) {
      ASSERT_TRUE(url) << shown;
      EXPECT_EQ(url->href(), c.accepted) << shown;
    } else {
      EXPECT_FALSE(url) << shown << " -> " << url->href();
    }
  }
  // With no configured schemes nothing is accepted, and a URL passes when its scheme is any one of
  // the listed schemes.
  EXPECT_FALSE(launch_deep_link({"p", "tavro://x"}, {}));
  EXPECT_TRUE(launch_deep_link({"p", "other:x"}, {"tavro", "other"}));
}

TEST(LaunchUrl, ConfiguredSchemes) {
  // A null settings pointer gives nullopt, unlike every case below, which gives a list. Non-string
  // entries are dropped, so ["a",1,"b"] gives a and b, and a missing or non-object desktop section
  // gives an empty list.
  EXPECT_EQ(configured_schemes(nullptr), std::nullopt);
  const struct {
    const char* settings;
    std::vector<std::string> schemes;
  } cases[] = {
      {R"({"desktop":{"schemes":["tavro"]}})", {"tavro"}},
      {R"({"desktop":{"schemes":["a","b"]}})", {"a", "b"}},
      {R"({"desktop":{"schemes":["a",1,"b"]}})", {"a", "b"}},
      {R"({"desktop":{}})", {}},
      {R"({"desktop":"tavro"})", {}},
      {R"(null)", {}},
  };
  for (const auto& c : cases) {
    Json settings = Json::parse(c.settings);
    EXPECT_EQ(configured_schemes(&settings), c.schemes) << c.settings;
  }
}

TEST(LaunchUrl, DeepLinkPayload) {
  const struct {
    const char* payload;
    bool urls;
  } cases[] = {
      {R"(["tavro://open/x"])", true},
      {R"(["tavro://a","https://b/"])", true},
      {R"([])", true},
      {R"("tavro://open/x")", false},
      {R"(["not a url"])", false},
      {R"(["tavro://a", 3])", false},
      {R"({"url":"tavro://a"})", false},
      {R"([)", false},
      {"", false},
  };
  // A payload is read only if it is a JSON array whose every element is a URL. An empty array
  // passes, while a bare string, an object, a number element, broken JSON or empty text does not.
  for (const auto& c : cases) EXPECT_EQ(read_deep_link_payload(c.payload).has_value(), c.urls) << c.payload;
}

}  // namespace
}  // namespace tavro::services::deep_link
