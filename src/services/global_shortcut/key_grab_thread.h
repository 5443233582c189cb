#pragma once
// The thread that owns the connection to the X server for key grabs. It sleeps in poll on
// that connection and on a wake-up descriptor for its message queue, so an idle client
// never wakes, and it turns the server's key events into Pressed and Released.
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "services/global_shortcut/shortcut.h"
#include "support/result.h"

namespace tavro::services::global_shortcut {

class KeyGrabThread {
 public:
  // Called on the key-grab thread for each event of a grabbed shortcut, by its id.
  using Receiver = std::function<void(uint32_t id, ShortcutState state)>;

  // Connects to `display` (DISPLAY when absent) on the new thread. Without an X server, or
  // without XKB there, the thread ends at once and every registration succeeds unheard.
  // Fails only when the thread cannot be started.
  static Result<std::unique_ptr<KeyGrabThread>> start(Receiver receiver,
                                                      std::optional<std::string> display = std::nullopt);
  ~KeyGrabThread();
  KeyGrabThread(const KeyGrabThread&) = delete;
  KeyGrabThread& operator=(const KeyGrabThread&) = delete;

  // Grabs the shortcut on the root window (with every CapsLock and NumLock variant) and
  // waits for the thread's answer.
  Status register_shortcut(const Shortcut& shortcut);

 private:
  struct Message {
    std::optional<Shortcut> shortcut;  // none: stop
    std::promise<Status> reply;
  };

  KeyGrabThread(Receiver receiver, int wake_fd);
  void send(Message message);
  bool take(Message& message);
  void close_queue();
  void run(std::optional<std::string> display);

  Receiver receiver_;
  int wake_fd_;
  std::mutex mutex_;
  std::deque<Message> queue_;
  bool closed_ = false;  // the thread has ended: messages are dropped unanswered
  std::thread thread_;
};

}  // namespace tavro::services::global_shortcut
