/*
 * Checks the scripts page_init_scripts hands a page, and how values are written into them. Five
 * bridge scripts come first in a fixed order. Then each service that has a page_script gets it
 * wrapped in a function, in registration order. The bridge key must appear only once, inside the
 * transport script, as a JSON string. Labels and keys must be written as JSON literals, with no
 * second substitution.
 */
#include "bridge/init_scripts.h"

#include <gtest/gtest.h>

#include "bridge/page_scripts.h"

namespace tavro::bridge {
namespace {

TEST(PageInitScripts, BridgeScriptsFirstThenServiceScriptsInRegistrationOrder) {
  BridgeKey key("k3y-0123456789abcdef");
  // "process" has no page_script and yields no script, so four services give three service
  // scripts, and 5 + 3 = 8 in all.
  std::vector<runtime::Service> services = {
      {.name = "os", .page_script = "OS();"},
      {.name = "process"},
      {.name = "path", .page_script = "PATH();"},
      {.name = "window", .page_script = "var w = \"})();\";"},
  };
  auto scripts = page_init_scripts(invoke_transport_script(key), "main", "main", services);
  ASSERT_EQ(scripts.size(), 8u);
  EXPECT_EQ(scripts[0], message_handler_bootstrap_script());
  EXPECT_EQ(scripts[1], shell_flag_script());
  EXPECT_EQ(scripts[2], invoke_transport_script(key));
  EXPECT_EQ(scripts[3], metadata_script("main", "main"));
  EXPECT_EQ(scripts[4], bridge_core_script());
  EXPECT_EQ(scripts[5], "(function () { OS(); })();");
  EXPECT_EQ(scripts[6], "(function () { PATH(); })();");
  // The window script contains the wrapper's own closing text inside a string, and it is still
  // expected to be copied unchanged between the wrapper's two halves.
  EXPECT_EQ(scripts[7], "(function () { var w = \"})();\"; })();");

  // The key is written once, into the transport's private scope, as a JSON string.
  for (size_t i = 0; i < scripts.size(); ++i) {
    // Only index 2, the transport script, may contain the key text.
    size_t at = scripts[i].find(key.text());
    if (i != 2) {
      EXPECT_EQ(at, std::string::npos) << "script " << i + 1;
      continue;
    }
    ASSERT_NE(at, std::string::npos);
    // Taking one character on each side of the match expects quotes around the key, so it is
    // written as a JSON string.
    EXPECT_EQ(scripts[i].substr(at - 1, key.text().size() + 2), "\"" + key.text() + "\"");
    // Searching again from at + 1 finds no second copy.
    EXPECT_EQ(scripts[i].find(key.text(), at + 1), std::string::npos);
  }
}

TEST(PageInitScripts, ValuesAreWrittenAsJsonLiterals) {
  // The quote must come out escaped and the backslash doubled, while "</script>" is expected
  // unchanged in the label.
  std::string metadata = metadata_script("win\"dow", "view</script>\\");
  EXPECT_NE(metadata.find(R"(label: "win\"dow")"), std::string::npos) << metadata;
  EXPECT_NE(metadata.find(R"(label: "view</script>\\")"), std::string::npos) << metadata;
  std::string transport = invoke_transport_script(BridgeKey("a\"b\\c"));
  EXPECT_NE(transport.find(R"(const key = "a\"b\\c";)"), std::string::npos);

  // A value that reads like the other value's place in the text is still only a value.
  std::string swapped = metadata_script("@WEBVIEW_LABEL@", "@WINDOW_LABEL@");
  // The first argument lands in currentWindow and the second in currentWebview, each verbatim even
  // though it reads like a placeholder.
  EXPECT_NE(swapped.find(R"(currentWindow: { label: "@WEBVIEW_LABEL@" })"), std::string::npos) << swapped;
  EXPECT_NE(swapped.find(R"(currentWebview: { label: "@WINDOW_LABEL@" })"), std::string::npos) << swapped;
}

}  // namespace
}  // namespace tavro::bridge
