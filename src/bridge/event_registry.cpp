/*
 * Keeps page and native listeners and delivers emissions to both. Page handlers live in a web view
 * → event → set table under page_mutex_, and emit hands each web view one delivery script. Every
 * native operation goes through submit. The first caller runs it and then drains whatever other
 * calls queued meanwhile, so native_ is used by one thread at a time and no lock is held while
 * handlers run.
 */
#include "bridge/event_registry.h"

#include "bridge/event_scripts.h"
#include "bridge/json_text.h"

namespace tavro::bridge {

bool EmitScope::reaches(const ListenTarget& listener) const {
  switch (mode_) {
    case Mode::Everyone:
      return true;
    case Mode::To:
      return match_listen_target(target_, listener);
    // window("main") reaches listeners of Any, Window "main" and WebviewWindow "main", but not a
    // plain web-view target labelled "main".
    case Mode::Window:
      return listener.kind == ListenTarget::Kind::Any ||
             ((listener.kind == ListenTarget::Kind::Window || listener.kind == ListenTarget::Kind::WebviewWindow) &&
              listener.label == target_.label);
  }
  // Only reached for a mode value outside the enum.
  return false;
}

// fetch_add returns the value before the increment, so the first id is 0.
EventId ListenerRegistry::next_id() { return next_id_.fetch_add(1); }

void ListenerRegistry::add_page_handler(std::string_view webview, std::string_view event, ListenTarget target,
                                        EventId id) {
  std::lock_guard lock(page_mutex_);
  // try_emplace creates the per-view and per-event tables on first use. The set ignores a second
  // handler with the same target and id.
  auto view_it = page_.try_emplace(std::string(webview)).first;
  auto set_it = view_it->second.try_emplace(std::string(event)).first;
  set_it->second.insert(PageHandler{std::move(target), id});
}

void ListenerRegistry::remove_page_handlers(std::string_view event, EventId id) {
  std::lock_guard lock(page_mutex_);
  for (auto view_it = page_.begin(); view_it != page_.end();) {
    auto& sets = view_it->second;
    if (auto set_it = sets.find(event); set_it != sets.end()) {
      std::erase_if(set_it->second, [id](const PageHandler& h) { return h.id == id; });
      if (set_it->second.empty()) sets.erase(set_it);
    }
    // Emptied event sets and web views are pruned, so emit and has_page_handler never meet empty
    // entries; erase returns the next iterator, which keeps the walk valid.
    view_it = sets.empty() ? page_.erase(view_it) : std::next(view_it);
  }
}

void ListenerRegistry::remove_webview(std::string_view webview) {
  std::lock_guard lock(page_mutex_);
  if (auto it = page_.find(webview); it != page_.end()) page_.erase(it);
}

// True at the first handler of `event`, in any web view, whose target `wanted` accepts.
bool ListenerRegistry::has_page_handler(std::string_view event,
                                        const std::function<bool(const ListenTarget&)>& wanted) const {
  std::lock_guard lock(page_mutex_);
  for (const auto& [view, sets] : page_) {
    auto set_it = sets.find(event);
    if (set_it == sets.end()) continue;
    for (const auto& handler : set_it->second)
      if (wanted(handler.target)) return true;
  }
  return false;
}

EventId ListenerRegistry::listen(std::string event, ListenTarget target, NativeHandler handler) {
  // The id is drawn before submit, so the caller gets it even when the listen is queued behind a
  // running delivery and is not yet in effect.
  EventId id = next_id();
  submit(ListenOp{std::move(event), id, NativeEntry{std::move(target), std::move(handler)}});
  return id;
}

void ListenerRegistry::unlisten(EventId id) { submit(UnlistenOp{id}); }

void ListenerRegistry::remove_native_handlers(ListenTarget target) { submit(RemoveOp{std::move(target)}); }

Status ListenerRegistry::emit(std::string_view event, const Json& payload, const EmitScope& scope,
                              const std::vector<PageView>& views) {
  // The payload is serialized once and shared by the page scripts and the native delivery.
  std::string text = dump_json(payload);
  {
    std::lock_guard lock(page_mutex_);
    for (const auto& view : views) {
      auto view_it = page_.find(view.label);
      if (view_it == page_.end()) continue;
      auto set_it = view_it->second.find(event);
      if (set_it == view_it->second.end()) continue;
      std::vector<EventId> ids;
      for (const auto& handler : set_it->second)
        if (scope.reaches(handler.target)) ids.push_back(handler.id);
      // The script is handed over while the page lock is held. A failure returns at once, so later
      // web views and every native handler miss this emission.
      if (auto handed = view.hand_over(delivery_script(event, text, ids)); !handed) return handed;
    }
  }
  // Native delivery runs after the page lock is released.
  submit(EmitOp{std::string(event), std::move(text), scope});
  return {};
}

void ListenerRegistry::submit(NativeOp op) {
  {
    std::lock_guard lock(native_mutex_);
    // Another thread, or a handler running inside this one, only queues its op and returns before
    // the op runs.
    if (native_busy_) {
      pending_.push_back(std::move(op));
      return;
    }
    native_busy_ = true;
  }
  for (;;) {
    run(op);
    std::lock_guard lock(native_mutex_);
    // native_busy_ is cleared under the same lock as the emptiness check, so an op queued just
    // before is never left without a runner.
    if (pending_.empty()) {
      native_busy_ = false;
      return;
    }
    op = std::move(pending_.front());
    pending_.pop_front();
  }
}

void ListenerRegistry::run(NativeOp& op) {
  if (auto* listen = std::get_if<ListenOp>(&op)) {
    // A listen with an id that is already present replaces that entry.
    native_[listen->event].insert_or_assign(listen->id, std::move(listen->entry));
  } else if (auto* unlisten = std::get_if<UnlistenOp>(&op)) {
    // Only the id is known, so every event's table is searched, and any table left empty is
    // dropped.
    for (auto it = native_.begin(); it != native_.end();) {
      it->second.erase(unlisten->id);
      it = it->second.empty() ? native_.erase(it) : std::next(it);
    }
  } else if (auto* removal = std::get_if<RemoveOp>(&op)) {
    for (auto it = native_.begin(); it != native_.end();) {
      std::erase_if(it->second, [&](const auto& entry) { return entry.second.target == removal->target; });
      it = it->second.empty() ? native_.erase(it) : std::next(it);
    }
  } else if (auto* emit = std::get_if<EmitOp>(&op)) {
    auto it = native_.find(emit->event);
    if (it == native_.end()) return;
    // Handlers run in ascending id order, and a throwing handler does not stop the rest.
    for (const auto& [id, entry] : it->second) {
      if (!emit->scope.reaches(entry.target)) continue;
      try {
        entry.handler(NativeEvent{id, emit->payload});
      } catch (...) {
        // A handler's failure is its own; the other handlers still run.
      }
    }
  }
}

}  // namespace tavro::bridge
