/*
 * Assembles the user scripts injected into every page and registers them with WebKit. Fixed bridge
 * scripts come first, then each service's page script wrapped in its own function scope. All of
 * them run at document start in the top frame only.
 */
#include "bridge/init_scripts.h"

#include "bridge/page_scripts.h"

namespace tavro::bridge {

std::string wrap_service_script(std::string_view script) {
  std::string out = "(function () { ";
  // "x()" becomes "(function () { x() })();", so a service's top-level declarations stay local to
  // it.
  out.append(script).append(" })();");
  return out;
}

std::vector<std::string> page_init_scripts(std::string_view transport_script, std::string_view window_label,
                                           std::string_view webview_label,
                                           const std::vector<runtime::Service>& services) {
  // The vector order is the order the scripts are added to the manager, with the bridge's own
  // scripts ahead of every service script.
  std::vector<std::string> scripts = {
      std::string(message_handler_bootstrap_script()),
      std::string(shell_flag_script()),
      std::string(transport_script),
      metadata_script(window_label, webview_label),
      std::string(bridge_core_script()),
  };
  for (const auto& service : services) {
    // When pending_page_script is valid, its value is used instead of page_script.
    const std::string& script =
        service.pending_page_script.valid() ? service.pending_page_script.get() : service.page_script;
    // A service without a page script adds nothing, not even an empty wrapper.
    if (!script.empty()) scripts.push_back(wrap_service_script(script));
  }
  return scripts;
}

void add_page_init_scripts(WebKitUserContentManager* manager, const std::vector<std::string>& scripts) {
  for (const auto& source : scripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference, so ours is released right after adding.
    webkit_user_script_unref(script);
  }
}

}  // namespace tavro::bridge
