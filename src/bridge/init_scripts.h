#pragma once
// The ordered scripts every page of a web view gets at document start, top frame only.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/service.h"

namespace tavro::bridge {

// Scripts 1 to 5, then each service's page script, in registration order, wrapped in a
// function of its own.
std::vector<std::string> page_init_scripts(std::string_view transport_script, std::string_view window_label,
                                           std::string_view webview_label,
                                           const std::vector<runtime::Service>& services);

// "(function () { " + script + " })();"
std::string wrap_service_script(std::string_view script);

// Adds `scripts` in order: top frame only, at document start, for every address. Main thread.
void add_page_init_scripts(WebKitUserContentManager* manager, const std::vector<std::string>& scripts);

}  // namespace tavro::bridge
