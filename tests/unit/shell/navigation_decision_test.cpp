/*
 * Feeds raw URI strings to decide_navigation_uri, using an App whose single router service refuses
 * only blocked.test. A null URI is left to the engine without consulting the chain. Strings that
 * do not parse proceed without asking. Parsed URLs, including about:blank, are put to the service,
 * and a false answer cancels the navigation.
 */
#include "shell/navigation_decision.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::shell {
namespace {

TEST(NavigationDecision, AddressesAndTheChain) {
  runtime::App app(nullptr);
  std::vector<std::string> asked;
  app.add_service({.name = "router", .on_navigation = [&](runtime::WebView&, const support::Url& url) {
                     asked.push_back(url.href());
                     // hostname() is lower-case after parsing, so "BLOCKED.test" matches and is
                     // cancelled.
                     return url.hostname() != "blocked.test";
                   }});
  runtime::WebView view("main", "main", nullptr);
  const struct {
    const char* uri;
    NavigationAction action;
    bool asks;
  } cases[] = {
      {nullptr, NavigationAction::LeaveToEngine, false},
      {"", NavigationAction::Proceed, false},
      {"not a url", NavigationAction::Proceed, false},
      {"https://", NavigationAction::Proceed, false},
      {"https://ok.test/a", NavigationAction::Proceed, true},
      {"https://BLOCKED.test/", NavigationAction::Cancel, true},
      {"appasset://localhost/index.html", NavigationAction::Proceed, true},
      {"about:blank", NavigationAction::Proceed, true},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so its size counts only the current call.
    asked.clear();
    EXPECT_EQ(decide_navigation_uri(app, view, c.uri), c.action) << (c.uri ? c.uri : "(null)");
    EXPECT_EQ(asked.size(), c.asks ? 1u : 0u) << (c.uri ? c.uri : "(null)");
  }
}

}  // namespace
}  // namespace tavro::shell
