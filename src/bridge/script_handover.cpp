#include "bridge/script_handover.h"

#include "runtime/main_thread.h"
#include "runtime/window.h"

namespace tavro::bridge {

Status hand_over_script(const std::shared_ptr<runtime::WebView>& webview, std::string script) {
  if (!webview) return fail("the webview has been closed");
  if (runtime::on_main_thread()) return webview->evaluate_script(script);
  if (!runtime::post_to_main([webview, script = std::move(script)] { (void)webview->evaluate_script(script); }))
    return fail("the event loop has stopped");
  return {};
}

}  // namespace tavro::bridge
