#pragma once
#include "runtime/service.h"

namespace tavro::services {

// The "webview" page service: the web views of the application, and where the page's own
// sits in its window. The developer tools command is not part of this build.
runtime::Service make_webview_service();

}  // namespace tavro::services
