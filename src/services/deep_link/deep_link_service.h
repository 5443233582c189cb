#pragma once
// "deep-link": binds the configured URL schemes to this program and tells the page and the
// shell when a launch brings one of their URLs.
#include <memory>
#include <string>
#include <vector>

#include "bridge/page_bridge.h"
#include "runtime/app.h"
#include "runtime/service.h"
#include "support/result.h"

namespace tavro::services::deep_link {

inline constexpr char kDeepLinkEvent[] = "deep-link://new-url";

// Keeps the current deep link: this process's own launch URL, taken at setup, then each
// later launch's. When a command line is the program and one URL of a configured scheme,
// that URL becomes current and "deep-link://new-url" goes to every listener of `bridge`,
// both under one lock so a listener sees the new value.
runtime::Service make_deep_link_service(std::shared_ptr<bridge::PageBridge> bridge);

// Writes or repairs each configured scheme's handler entry and makes it the default
// handler; the first failure stops and is returned. Blocks on the desktop tools.
Status register_all_url_schemes(runtime::App& app);
Status register_url_scheme(runtime::App& app, const std::string& scheme);

}  // namespace tavro::services::deep_link
