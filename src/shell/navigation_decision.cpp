/*
 * Connects the engine's decide-policy signal to the application's navigation chain.
 * handle_policy_decision takes the request address from a navigation action and finds the view by
 * label, and decide_navigation_uri maps that address to use, ignore or leave to the engine.
 */
#include "shell/navigation_decision.h"

#include "support/url.h"

namespace tavro::shell {

NavigationAction decide_navigation_uri(const runtime::App& app, runtime::WebView& view, const char* uri) {
  if (!uri) return NavigationAction::LeaveToEngine;
  auto url = support::Url::parse(uri);
  // Text that is not an absolute URL proceeds without the chain being asked.
  if (!url) return NavigationAction::Proceed;
  return app.decide_navigation(view, *url) ? NavigationAction::Proceed : NavigationAction::Cancel;
}

bool handle_policy_decision(runtime::App& app, const std::string& webview_label, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type) {
  // Returning false lets the engine's default handling decide responses and new-window requests.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto view = app.webview(webview_label);
  // A view the application no longer knows is left to the engine.
  if (!view) return false;
  switch (decide_navigation_uri(app, *view, uri)) {
    case NavigationAction::Proceed:
      webkit_policy_decision_use(decision);
      return true;
    case NavigationAction::Cancel:
      webkit_policy_decision_ignore(decision);
      return true;
    case NavigationAction::LeaveToEngine:
      break;
  }
  return false;
}

}  // namespace tavro::shell
