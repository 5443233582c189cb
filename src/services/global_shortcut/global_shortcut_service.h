#pragma once
// "global-shortcut": key combinations that work whichever application has the keyboard,
// grabbed by the key-grab thread and handed to their handlers there.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/service.h"
#include "services/global_shortcut/key_grab_thread.h"
#include "services/global_shortcut/shortcut.h"

namespace tavro::services::global_shortcut {

inline constexpr char kServiceName[] = "global-shortcut";

// Runs on the key-grab thread; while it runs no further key event and no registration is
// handled, so it must never wait for another thread: it posts.
using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

class GlobalShortcuts {
 public:
  // Starts the key-grab thread on `display` (DISPLAY when absent).
  Status start(std::optional<std::string> display = std::nullopt);

  // Has the key-grab thread grab the combination and waits for its answer, then records
  // the handler. Any thread. No X server: success, and it never fires.
  Status register_shortcut(const Shortcut& shortcut, ShortcutHandler handler);

  // The key-grab thread's receiver.
  void dispatch_shortcut(uint32_t id, ShortcutState state);

 private:
  struct Entry {
    Shortcut shortcut;
    std::shared_ptr<const ShortcutHandler> handler;
  };
  std::mutex mutex_;
  std::map<uint32_t, Entry> table_;
  std::unique_ptr<KeyGrabThread> thread_;
};

// The service's setup starts the thread; the shell registers through `shortcuts`.
runtime::Service make_global_shortcut_service(std::shared_ptr<GlobalShortcuts> shortcuts);

}  // namespace tavro::services::global_shortcut
