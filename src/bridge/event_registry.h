#pragma once
// Every event listener of the process: page handlers by web view, native handlers by
// event, and the operations that wait while native handlers run.
//
// Lock order: the caller snapshots the application's web views first, then the page
// lock is taken. The native table is never waited for: while a delivery runs, a native
// listen, unlisten, emit or removal is queued and run by the delivering thread right
// after, so a handler that emits or listens cannot deadlock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/listen_target.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::bridge {

using EventId = uint32_t;

// Which listeners one emission reaches.
class EmitScope {
 public:
  static EmitScope everyone() { return EmitScope(Mode::Everyone, {}); }
  // Sent to a target; "Any" reaches everyone.
  static EmitScope to(ListenTarget target) { return EmitScope(Mode::To, std::move(target)); }
  // A window's own events: listeners of "Any", "Window" W and "WebviewWindow" W.
  static EmitScope window(std::string label) { return EmitScope(Mode::Window, ListenTarget::window(std::move(label))); }

  bool reaches(const ListenTarget& listener) const;

 private:
  enum class Mode { Everyone, To, Window };
  EmitScope(Mode mode, ListenTarget target) : mode_(mode), target_(std::move(target)) {}
  Mode mode_;
  ListenTarget target_;
};

struct NativeEvent {
  EventId id;                // the listener's own id
  std::string_view payload;  // JSON text
};
using NativeHandler = std::function<void(const NativeEvent&)>;

// A web view as an emission sees it: its label and how a script is handed to it.
struct PageView {
  std::string label;
  std::function<Status(const std::string& script)> hand_over;
};

class ListenerRegistry {
 public:
  // One counter for page and native listeners; it only grows.
  EventId next_id();

  void add_page_handler(std::string_view webview, std::string_view event, ListenTarget target, EventId id);
  // Removes the page handlers with that id under `event`, in every web view.
  void remove_page_handlers(std::string_view event, EventId id);
  void remove_webview(std::string_view webview);
  bool has_page_handler(std::string_view event, const std::function<bool(const ListenTarget&)>& wanted) const;

  EventId listen(std::string event, ListenTarget target, NativeHandler handler);
  void unlisten(EventId id);
  // Native handlers whose target is exactly `target`.
  void remove_native_handlers(ListenTarget target);

  // Page delivery to `views` (each that has handlers of `event` gets one script), then
  // native delivery. A script that cannot be handed over stops the emission there.
  Status emit(std::string_view event, const Json& payload, const EmitScope& scope, const std::vector<PageView>& views);

 private:
  struct PageHandler {
    ListenTarget target;
    EventId id;
    friend auto operator<=>(const PageHandler&, const PageHandler&) = default;
  };
  using PageSets = std::map<std::string, std::set<PageHandler>, std::less<>>;  // event -> handlers

  struct NativeEntry {
    ListenTarget target;
    NativeHandler handler;
  };
  struct ListenOp {
    std::string event;
    EventId id;
    NativeEntry entry;
  };
  struct UnlistenOp {
    EventId id;
  };
  struct EmitOp {
    std::string event;
    std::string payload;
    EmitScope scope;
  };
  struct RemoveOp {
    ListenTarget target;
  };
  using NativeOp = std::variant<ListenOp, UnlistenOp, EmitOp, RemoveOp>;

  void submit(NativeOp op);
  void run(NativeOp& op);  // only by the thread that owns the native table

  std::atomic<EventId> next_id_{0};

  mutable std::mutex page_mutex_;
  std::map<std::string, PageSets, std::less<>> page_;  // web view -> event -> handlers

  std::mutex native_mutex_;  // guards native_busy_ and pending_ only
  bool native_busy_ = false;
  std::deque<NativeOp> pending_;
  std::map<std::string, std::map<EventId, NativeEntry>, std::less<>> native_;  // owned while busy
};

}  // namespace tavro::bridge
