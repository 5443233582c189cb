#pragma once
// "deep-link": binds the configured URL schemes to this program and tells the page and the
// shell when a launch brings one of their URLs.
#include <optional>
#include <string>
#include <vector>

#include "runtime/app.h"
#include "runtime/service.h"
#include "support/result.h"

namespace tavro::services::deep_link {

inline constexpr char kDeepLinkEvent[] = "deep-link://new-url";

// Takes this process's own launch URL at setup.
runtime::Service make_deep_link_service();

// When `argv` is the program and one URL of a configured scheme: that URL becomes the
// current deep link and "deep-link://new-url" goes to every listener, both under one lock
// so a listener sees the new value. Any thread.
void take_launch_url(runtime::App& app, const std::vector<std::string>& argv);

// The last accepted URL, as a one-element list; nullopt before the first.
std::optional<std::vector<std::string>> current_deep_links(runtime::App& app);

// Writes or repairs each configured scheme's handler entry and makes it the default
// handler; the first failure stops and is returned. Blocks on the desktop tools.
Status register_all_url_schemes(runtime::App& app);
Status register_url_scheme(runtime::App& app, const std::string& scheme);

}  // namespace tavro::services::deep_link
