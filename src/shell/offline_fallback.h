#pragma once
// When the built-in page's onward navigation fails before anything is shown (no network, a
// refused proxy), the engine would replace the page with its own error page and the page's
// offline view with its retry button would never appear. Keep the built-in page instead.
#include <webkit2/webkit2.h>

#include <string>

namespace tavro::shell {

void keep_builtin_page_on_failed_load(WebKitWebView* view);

// The built-in page, which goes on to the web application at once.
std::string builtin_page_address();
// The built-in page opened on its offline view, with no navigation until the user retries.
std::string offline_page_address();

}  // namespace tavro::shell
