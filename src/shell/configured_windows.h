#pragma once
// What the application does when its loop starts: the configured windows, then the setup.
#include <functional>

#include "runtime/app.h"
#include "shell/web_data.h"
#include "support/result.h"

namespace tavro::shell {

// Creates every window of the configuration whose `create` is true, lets the built-in page
// table set itself up, then runs `setup` once. The first failure ends the step.
Status create_configured_windows(runtime::App& app, WebContexts& contexts,
                                 const std::function<Status(runtime::App&)>& setup);

}  // namespace tavro::shell
