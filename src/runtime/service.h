#pragma once
// A service the application hosts: set up at build time, asked about navigations,
// handed the page commands addressed to it, told when the application exits.
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "runtime/command.h"
#include "support/result.h"
#include "support/url.h"

namespace tavro::runtime {

class App;
class WebView;

struct Service {
  std::string name;
  // Runs while the application is built, in registration order. A failure stops start-up.
  std::function<Status(App&)> setup;
  // Keep (true) or cancel (false) a navigation of a web view. Unset: no opinion.
  std::function<bool(WebView&, const support::Url&)> on_navigation;
  // True: the service owns the call and answers it exactly once. False: unknown command,
  // and the responder must be left untouched.
  std::function<bool(CommandCall&)> on_command;
  // Run at exit, in registration order.
  std::function<void(App&)> on_exit;
  // A later launch of the program handed its command line (program first) over to this
  // one. Any thread.
  std::function<void(App&, const std::vector<std::string>& argv)> on_later_launch;
  // Page script (unwrapped); injected in registration order.
  std::string page_script;
  // In place of page_script, a script still being made while start-up goes on (facts
  // detected by other programs); the first web view waits for it.
  std::shared_future<std::string> pending_page_script;
};

}  // namespace tavro::runtime
