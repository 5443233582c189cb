#pragma once
// What the web view does with a navigation it is about to make.
#include <webkit2/webkit2.h>

#include <string>

#include "runtime/app.h"

namespace tavro::shell {

enum class NavigationAction { LeaveToEngine, Proceed, Cancel };

// `uri` is the navigation request's address (null when there is none). An address that is
// not an absolute URL proceeds without asking; otherwise the application's navigation
// chain decides.
NavigationAction decide_navigation_uri(const runtime::App& app, runtime::WebView& view, const char* uri);

// The engine's policy-decision handler for the web view labelled `webview_label`: only
// navigation actions are decided here, for the main frame and inner frames alike.
bool handle_policy_decision(runtime::App& app, const std::string& webview_label, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type);

}  // namespace tavro::shell
