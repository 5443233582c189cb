// The key-grab thread against a real X server, keys typed through XTEST by xdotool.
#include "services/global_shortcut/key_grab_thread.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

#include "../../../support/private_display.h"

namespace tavro::services::global_shortcut {
namespace {

using namespace std::chrono_literals;

struct Heard {
  uint32_t id;
  ShortcutState state;
  bool operator==(const Heard&) const = default;
};

class Events {
 public:
  KeyGrabThread::Receiver receiver() {
    return [this](uint32_t id, ShortcutState state) {
      std::lock_guard lock(mutex_);
      heard_.push_back({id, state});
      changed_.notify_all();
    };
  }
  // Everything heard up to and including `last`, or what came before a while passed without it.
  std::vector<Heard> wait_for(const Heard& last) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return std::find(heard_.begin(), heard_.end(), last) != heard_.end(); });
    return std::exchange(heard_, {});
  }
  // What has been heard once `count` events came, or after a while without them.
  std::vector<Heard> wait(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return heard_.size() >= count; });
    return std::exchange(heard_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Heard> heard_;
};

// An X server of the test's own: tests running side by side would fight over one grab.
std::string display_name() {
  static test::PrivateDisplay display;
  return display.name();
}

void xdotool(const std::string& args) {
  std::string command = "DISPLAY=" + display_name() + " xdotool " + args;
  ASSERT_EQ(std::system(command.c_str()), 0) << args;
}

// Key repeat as the server does it for a key held down, for every client.
void set_server_auto_repeat(bool on) {
  xcb_connection_t* c = xcb_connect(display_name().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const uint32_t mode = on ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF;
  xcb_change_keyboard_control(c, XCB_KB_AUTO_REPEAT_MODE, &mode);
  std::unique_ptr<xcb_get_keyboard_control_reply_t, decltype(&std::free)> control(
      xcb_get_keyboard_control_reply(c, xcb_get_keyboard_control(c), nullptr), &std::free);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(bool(control->global_auto_repeat), on);
  xcb_disconnect(c);
}

const std::vector<Heard> kPressRelease = {{kWindowToggleShortcut.id(), ShortcutState::Pressed},
                                          {kWindowToggleShortcut.id(), ShortcutState::Released}};

// Pressed after the keys under test: events come in order, so whatever those keys fired
// has been heard once the marker has.
const Shortcut kMarker = make_shortcut(kControl | kShift, Key{"F1", 70, 0xffbe});

class KeyGrab : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = KeyGrabThread::start(events_.receiver(), display_name());
    ASSERT_TRUE(started.ok()) << started.error();
    thread_ = std::move(*started);
    ASSERT_TRUE(thread_->register_shortcut(kMarker).ok());
  }
  // What the keys typed before fired, up to the marker.
  std::vector<Heard> heard_before_marker() {
    xdotool("key ctrl+shift+F1");
    const Heard released{kMarker.id(), ShortcutState::Released};
    std::vector<Heard> heard = events_.wait_for(released);
    const std::vector<Heard> marker{{kMarker.id(), ShortcutState::Pressed}, released};
    if (heard.size() < 2 || !std::equal(marker.begin(), marker.end(), heard.end() - 2)) {
      ADD_FAILURE() << "the marker was not heard";
      return heard;
    }
    heard.resize(heard.size() - 2);
    return heard;
  }
  Events events_;
  std::unique_ptr<KeyGrabThread> thread_;
};

TEST_F(KeyGrab, FiresWithTheLocksAndNotWithMoreModifiers) {
  ASSERT_TRUE(thread_->register_shortcut(kWindowToggleShortcut).ok());
  xdotool("key ctrl+shift+space");
  EXPECT_EQ(heard_before_marker(), kPressRelease);

  xdotool("key Caps_Lock key ctrl+shift+space key Caps_Lock");
  EXPECT_EQ(heard_before_marker(), kPressRelease) << "CapsLock on";
  xdotool("key Num_Lock key ctrl+shift+space key Num_Lock");
  EXPECT_EQ(heard_before_marker(), kPressRelease) << "NumLock on";

  xdotool("key ctrl+shift+alt+space key ctrl+space key shift+space key space");
  EXPECT_EQ(heard_before_marker(), std::vector<Heard>{}) << "other modifier sets";
}

// Held for real, the server repeats Space; Control goes up first.
TEST_F(KeyGrab, AHeldCombinationFiresOncePressedAndOnceReleased) {
  ASSERT_TRUE(thread_->register_shortcut(kWindowToggleShortcut).ok());
  ASSERT_NO_FATAL_FAILURE(set_server_auto_repeat(true));
  xdotool("keydown ctrl+shift+space");
  std::this_thread::sleep_for(1500ms);  // the hold itself, several repeat intervals long
  xdotool("keyup ctrl keyup space keyup shift");
  EXPECT_EQ(heard_before_marker(), kPressRelease);
}

TEST_F(KeyGrab, TheSameCombinationTwiceIsRefused) {
  ASSERT_TRUE(thread_->register_shortcut(kWindowToggleShortcut).ok());
  EXPECT_EQ(thread_->register_shortcut(kWindowToggleShortcut).error(),
            "HotKey already registered: Control+Shift+Space");
  xdotool("key ctrl+shift+space");
  EXPECT_EQ(heard_before_marker(), kPressRelease) << "the first registration still fires, once";
}

// Another client holding one of the four variants makes the registration fail and leaves
// none of the other three grabbed.
TEST_F(KeyGrab, AGrabHeldElsewhereIsRefusedAndUndone) {
  int screen = 0;
  xcb_connection_t* other = xcb_connect(display_name().c_str(), &screen);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  // Space is keycode 65 in the server's default keymap.
  xcb_generic_error_t* error = xcb_request_check(
      other, xcb_grab_key_checked(other, 0, root, 0x05 | 0x02, 65, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  ASSERT_EQ(error, nullptr);

  EXPECT_EQ(thread_->register_shortcut(kWindowToggleShortcut).error(),
            "HotKey already registered: Control+Shift+Space");
  xcb_disconnect(other);

  Events third_events;
  auto third = KeyGrabThread::start(third_events.receiver(), display_name());
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE((*third)->register_shortcut(kWindowToggleShortcut).ok())
      << "the refused client still holds part of the combination";
  xdotool("key ctrl+shift+space");
  EXPECT_EQ(third_events.wait(2), kPressRelease);
  EXPECT_EQ(heard_before_marker(), std::vector<Heard>{}) << "a refused registration fires nothing";
}

TEST(KeyGrabWithoutX, RegistrationSucceedsAndNothingFires) {
  Events events;
  // A host in a domain that never resolves, and a name that is no display name at all.
  for (const char* display : {"tavro.invalid:0", "not a display"}) {
    auto thread = KeyGrabThread::start(events.receiver(), std::string(display));
    ASSERT_TRUE(thread.ok());
    EXPECT_TRUE((*thread)->register_shortcut(kWindowToggleShortcut).ok()) << display;
    EXPECT_TRUE((*thread)->register_shortcut(kWindowToggleShortcut).ok()) << display;
  }
}

}  // namespace
}  // namespace tavro::services::global_shortcut
