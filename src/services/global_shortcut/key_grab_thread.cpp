/*
 * Runs one thread that owns the X connection and does every key grab and every key-event read
 * there. start makes a non-blocking eventfd, spawns run, and returns the object; register_shortcut
 * queues a Message with a promise and blocks on its future. run alternates between draining X
 * events into the receiver, taking one queued message and answering it, and sleeping in poll. When
 * run ends for any reason, the queue closes, so later and pending registrations get a broken
 * promise, which counts as success. The destructor queues the empty stop message and joins.
 */
#include "services/global_shortcut/key_grab_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
// The XKB header names a member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cerrno>
#include <cstdlib>
#include <span>
#include <system_error>

#include "services/global_shortcut/grabbed_keys.h"
#include "support/os_error.h"

namespace tavro::services::global_shortcut {
namespace {

// xcb hands replies and errors out as malloc'd blocks that the caller frees with free.
template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

std::string connection_error_text(int error) {
  return "the connection to the X server failed (xcb error " + std::to_string(error) + ")";
}

std::string x_error_text(const xcb_generic_error_t& e) {
  return "X error " + std::to_string(e.error_code) + " for request " + std::to_string(e.major_code) + "." +
         std::to_string(e.minor_code);
}

// With no error reply, the failure comes from the connection itself, and its xcb error code is
// reported.
std::string unable(xcb_connection_t* c, const xcb_generic_error_t* e) {
  if (e) return "Unable to register hotkey: " + x_error_text(*e);
  return "Unable to register hotkey: " + connection_error_text(xcb_connection_has_error(c));
}

// Held keys then repeat presses without releases in between, for this client only.
bool use_detectable_auto_repeat(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
  if (!xkb || !xkb->present) return false;
  // XKB has to be negotiated (version 1.0 here) before its per-client flags can be set.
  XcbReply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
  if (!use || !use->supported) return false;
  XcbReply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
      c,
      xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                               XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
      nullptr));
  // Only whether a reply arrived is checked, not the flag values it reports.
  return flags != nullptr;
}

xcb_window_t root_window(xcb_connection_t* c, int screen) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // A screen number past the server's screens yields no root window, and run then stops.
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// The mapping is read anew each time: the keyboard layout may have changed since.
Result<uint8_t> keycode_for(xcb_connection_t* c, const Key& key) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_generic_error_t* raw_error = nullptr;
  XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
      &raw_error));
  XcbReply<xcb_generic_error_t> error(raw_error);
  if (!mapping) return fail(unable(c, error.get()));
  std::span<const uint32_t> keysyms(xcb_get_keyboard_mapping_keysyms(mapping.get()),
                                    size_t(xcb_get_keyboard_mapping_keysyms_length(mapping.get())));
  // A key with keysym 0 is never looked up and fails as having no keycode.
  auto keycode = key.keysym ? find_keycode(keysyms, setup->min_keycode, mapping->keysyms_per_keycode, key.keysym)
                            : std::nullopt;
  if (!keycode) return fail("Unable to find keycode for key: " + std::string(key.name));
  return *keycode;
}

Status grab_key_combination(xcb_connection_t* c, xcb_window_t root, GrabbedKeys& grabs, const Shortcut& shortcut) {
  // A broken connection fails at once instead of sending requests that cannot be answered.
  if (xcb_connection_has_error(c)) return fail(unable(c, nullptr));
  auto keycode = keycode_for(c, shortcut.key);
  if (!keycode) return fail(keycode.error());
  // The server matches a grab against the full modifier state, so the combination is grabbed four
  // times, plain and with NumLock, CapsLock or both, to fire whatever lock keys are on.
  // Asynchronous modes keep the keyboard from freezing while the grab is active.
  const uint16_t mask = x_modifier_mask(shortcut.modifiers);
  const uint16_t variants[] = {mask, uint16_t(mask | kNumLockMask), uint16_t(mask | kCapsLockMask),
                               uint16_t(mask | kNumLockMask | kCapsLockMask)};
  for (uint16_t variant : variants) {
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_grab_key_checked(c, 0, root, variant, *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    if (error && error->error_code == XCB_ACCESS) {
      // Another client holds the combination: none of it stays grabbed by us.
      for (uint16_t v : variants) xcb_ungrab_key(c, *keycode, root, v);
      xcb_flush(c);
      return fail("HotKey already registered: " + shortcut.text());
    }
    if (error || xcb_connection_has_error(c)) return fail(unable(c, error.get()));
  }
  // The server raises no access error when this client grabs a combination it already holds, so a
  // repeated registration is caught here instead.
  if (grabs.holds(*keycode, mask)) return fail("HotKey already registered: " + shortcut.text());
  grabs.add(*keycode, shortcut.id(), mask);
  return {};
}

}  // namespace

KeyGrabThread::KeyGrabThread(Receiver receiver, int wake_fd) : receiver_(std::move(receiver)), wake_fd_(wake_fd) {}

Result<std::unique_ptr<KeyGrabThread>> KeyGrabThread::start(Receiver receiver, std::optional<std::string> display) {
  // Non-blocking, so the read in run returns at once when nothing is pending; reading resets the
  // counter to zero.
  int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return fail("failed to spawn thread: " + support::os_error_text(errno));
  // The constructor is private, so the object is built with new instead of make_unique.
  std::unique_ptr<KeyGrabThread> self(new KeyGrabThread(std::move(receiver), wake_fd));
  try {
    // The raw pointer stays valid for the thread's whole life because the destructor joins before
    // the object goes.
    self->thread_ = std::thread([t = self.get(), display = std::move(display)] { t->run(display); });
  } catch (const std::system_error& e) {
    return fail("failed to spawn thread: " + support::os_error_text(e.code().value()));
  }
  // Named so that it can be told apart among the process's threads.
  pthread_setname_np(self->thread_.native_handle(), "key-grab");
  return self;
}

KeyGrabThread::~KeyGrabThread() {
  if (thread_.joinable()) {
    // If the thread has already ended, the queue is closed and this stop message is dropped, so
    // the join returns at once.
    send(Message{});
    thread_.join();
  }
  close(wake_fd_);
}

Status KeyGrabThread::register_shortcut(const Shortcut& shortcut) {
  std::promise<Status> reply;
  std::future<Status> answer = reply.get_future();
  send(Message{shortcut, std::move(reply)});
  try {
    // Blocks the caller until run answers. When the thread ends first, the promise is destroyed
    // unanswered and get throws.
    return answer.get();
  } catch (const std::future_error&) {
    return {};  // the thread has ended: nothing will ever fire, and that is no failure
  }
}

void KeyGrabThread::send(Message message) {
  {
    std::lock_guard lock(mutex_);
    // After close_queue nothing reads the queue, so the message and its promise are dropped here,
    // breaking the caller's future.
    if (closed_) return;
    queue_.push_back(std::move(message));
  }
  // Written after the lock is released; each write adds one to the eventfd counter and wakes the
  // poll in run.
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

bool KeyGrabThread::take(Message& message) {
  std::lock_guard lock(mutex_);
  // Only one message is handed out per call, so X events are drained between registrations.
  if (queue_.empty()) return false;
  message = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void KeyGrabThread::close_queue() {
  // Declared before the lock, so the dropped promises are destroyed after the mutex is released,
  // and waiting callers wake with their broken futures without contending for it.
  std::deque<Message> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(queue_);
}

void KeyGrabThread::run(std::optional<std::string> display) {
  // Runs on every return from run, including the early ones with no X server, no XKB or no root
  // window.
  struct CloseQueue {
    KeyGrabThread* thread;
    ~CloseQueue() { thread->close_queue(); }
  } close_queue_on_exit{this};

  int screen = 0;
  Connection connection(xcb_connect(display ? display->c_str() : nullptr, &screen));
  xcb_connection_t* c = connection.get();
  // Without an X server or XKB the thread ends here, and every registration from then on succeeds
  // without ever firing.
  if (xcb_connection_has_error(c) || !use_detectable_auto_repeat(c)) return;
  const xcb_window_t root = root_window(c, screen);
  if (root == XCB_WINDOW_NONE) return;
  GrabbedKeys grabs;

  for (;;) {
    // Queued events first, back to back.
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
      // The top bit marks an event sent by another client rather than by the server; it is masked
      // off so both kinds are handled alike.
      const uint8_t type = event->response_type & 0x7f;
      std::vector<ShortcutEvent> fired;
      if (type == XCB_KEY_PRESS) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event.get());
        // detail is the keycode; press needs the modifier state as well, while release ignores it.
        fired = grabs.press(key->detail, key->state);
      } else if (type == XCB_KEY_RELEASE) {
        fired = grabs.release(reinterpret_cast<xcb_key_release_event_t*>(event.get())->detail);
      }
      // Receivers run on this thread, so no message is taken and no event is read until they
      // return.
      for (const ShortcutEvent& e : fired) receiver_(e.id, e.state);
    }
    // Cleared before the queue is looked at, so a message sent after the look wakes the poll.
    uint64_t count;
    (void)!read(wake_fd_, &count, sizeof count);
    if (Message message; take(message)) {
      // An empty shortcut is the destructor's stop message.
      if (!message.shortcut) return;
      message.reply.set_value(grab_key_combination(c, root, grabs, *message.shortcut));
      // Back to the top, so events that arrived during the grab are drained before the next
      // message.
      continue;
    }
    // A broken connection is left alone; registrations still get their answer.
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    // Once the connection is broken only the wake-up descriptor is watched, so the poll does not
    // return at once on every pass.
    const nfds_t watched = xcb_connection_has_error(c) ? 1 : 2;
    // A signal interrupts the poll and it is started again; any other poll failure falls through
    // to another pass of the loop.
    while (poll(fds, watched, -1) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace tavro::services::global_shortcut
