#include "services/global_shortcut/global_shortcut_service.h"

namespace tavro::services::global_shortcut {

Status GlobalShortcuts::start(std::optional<std::string> display) {
  auto thread = KeyGrabThread::start([this](uint32_t id, ShortcutState state) { dispatch_shortcut(id, state); },
                                     std::move(display));
  if (!thread) return fail(thread.error());
  thread_ = std::move(*thread);
  return {};
}

Status GlobalShortcuts::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
  if (!thread_) return fail("Unable to register hotkey: the key-grab thread was never started");
  // Asked of the key-grab thread from here: that thread never waits for anyone, so the
  // caller may be any thread, the main one included.
  if (Status grabbed = thread_->register_shortcut(shortcut); !grabbed) return grabbed;
  std::lock_guard lock(mutex_);
  table_.insert_or_assign(shortcut.id(), Entry{shortcut, std::make_shared<const ShortcutHandler>(std::move(handler))});
  return {};
}

void GlobalShortcuts::dispatch_shortcut(uint32_t id, ShortcutState state) {
  std::optional<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = table_.find(id);
    if (it != table_.end()) entry = it->second;
  }
  // Outside the lock: a handler may take its time, and registrations meanwhile need the table.
  if (entry && entry->handler && *entry->handler) (*entry->handler)(entry->shortcut, state);
}

runtime::Service make_global_shortcut_service(std::shared_ptr<GlobalShortcuts> shortcuts) {
  return runtime::Service{
      .name = kServiceName,
      .setup = [shortcuts](runtime::App&) { return shortcuts->start(); },
  };
}

}  // namespace tavro::services::global_shortcut
