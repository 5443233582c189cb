#pragma once
// Handlers that keep the window `main` present and answer for it.
#include "runtime/app.h"

namespace tavro::shell {

// The application-wide answer to a page's permission request: the microphone is granted,
// everything else is left to the web engine.
runtime::PermissionAnswer answer_permission_request(runtime::WebView& view, runtime::PermissionRequestKind kind);

}  // namespace tavro::shell
