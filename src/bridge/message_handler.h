#pragma once
// The "ipc" script message handler: page commands posted as text when the command scheme
// has failed for a page. Replies are callback scripts (or reply channels for structured
// results).
#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/call_line.h"
#include "bridge/drop_report.h"
#include "bridge/page_bridge.h"
#include "support/gobject.h"
#include "support/url.h"

namespace tavro::runtime {
class App;
class WebView;
}  // namespace tavro::runtime

namespace tavro::bridge {

inline constexpr char kMessageHandlerName[] = "ipc";

// Registers the handler for `view`'s pages. Main thread, before the first load.
void register_message_handler(runtime::App& app, runtime::WebView& view, std::shared_ptr<PageBridge> bridge);

// A posted value that is not read: why, and the line that tells of it, which holds none of
// its content.
struct DroppedMessage {
  DropKind kind;
  std::string line;
};

// A posted message's whole text as the engine's conversion made it, held without a copy;
// a long one is freed where it is parsed, on a worker.
class PostedText {
 public:
  explicit PostedText(GBytesPtr bytes) : bytes_(std::move(bytes)) {}
  PostedText(PostedText&&) = default;
  PostedText& operator=(PostedText&&) = default;
  ~PostedText();
  // Up to the first NUL character, as C text ends.
  std::string_view view() const;
  size_t size() const { return bytes_ ? g_bytes_get_size(bytes_.get()) : 0; }

 private:
  GBytesPtr bytes_;
};

// The whole text of a posted value that begins with the right key entry. Any other value is
// dropped after a look at its type and first characters.
std::variant<PostedText, DroppedMessage> keyed_message_text(const BridgeKey& key, JSCValue* value);

// One posted message of the web view labelled `label`, whose page is at `origin`. It is
// answered after the messages that came before it on `line`; a long text is parsed on a
// worker meanwhile. Main thread.
void handle_fallback_message(runtime::App& app, std::shared_ptr<PageBridge> bridge, const std::string& label,
                             PostedText text, support::Url origin, std::shared_ptr<CallLine> line);

}  // namespace tavro::bridge
