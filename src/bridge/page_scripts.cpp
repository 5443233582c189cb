#include "bridge/page_scripts.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "bridge/embedded_scripts.h"
#include "bridge/json_text.h"

namespace tavro::bridge {

namespace {

struct Fill {
  std::string_view placeholder;  // a quoted string in the .js file, so the file stays valid script
  std::string_view value;        // written as a JSON string in its place
};

// Each placeholder is found in the file's text, never in what has been written, so a value
// can never be read as another placeholder.
std::string fill(std::string_view text, std::initializer_list<Fill> fills) {
  std::vector<std::pair<size_t, const Fill*>> at;
  for (const Fill& f : fills) {
    size_t pos = text.find(f.placeholder);
    if (pos == std::string_view::npos || text.find(f.placeholder, pos + 1) != std::string_view::npos) std::abort();
    at.emplace_back(pos, &f);
  }
  std::sort(at.begin(), at.end());
  std::string out;
  size_t from = 0;
  for (const auto& [pos, f] : at) {
    out.append(text.substr(from, pos - from));
    out += dump_json(Json(std::string(f->value)));
    from = pos + f->placeholder.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string_view message_handler_bootstrap_script() { return scripts::page_message_handler; }

std::string_view shell_flag_script() { return scripts::page_shell_flag; }

std::string invoke_transport_script(const BridgeKey& key) {
  return fill(scripts::page_transport, {{"\"@BRIDGE_KEY@\"", key.text()}});
}

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
  return fill(scripts::page_metadata,
              {{"\"@WINDOW_LABEL@\"", window_label}, {"\"@WEBVIEW_LABEL@\"", webview_label}});
}

std::string_view bridge_core_script() { return scripts::page_core; }

}  // namespace tavro::bridge
