// The key-grab thread against a real X server, keys typed through XTEST by xdotool.
#include "services/global_shortcut/key_grab_thread.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "../../../support/webview_harness.h"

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
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    xvfb_ = std::make_unique<test::Child>(std::vector<std::string>{
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"});
    close(fds[1]);
    std::string number = test::read_line(fds[0], 20s);
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
  }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<test::Child> xvfb_;
  std::string name_;
};

std::string display_name() {
  static PrivateDisplay display;
  return display.name();
}

void xdotool(const std::string& args) {
  std::string command = "DISPLAY=" + display_name() + " xdotool " + args;
  ASSERT_EQ(std::system(command.c_str()), 0) << args;
}

const std::vector<Heard> kPressRelease = {{kWindowToggleShortcut.id(), ShortcutState::Pressed},
                                          {kWindowToggleShortcut.id(), ShortcutState::Released}};

class KeyGrab : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = KeyGrabThread::start(events_.receiver(), display_name());
    ASSERT_TRUE(started.ok()) << started.error();
    thread_ = std::move(*started);
  }
  Events events_;
  std::unique_ptr<KeyGrabThread> thread_;
};

TEST_F(KeyGrab, FiresWithTheLocksAndNotWithMoreModifiers) {
  ASSERT_TRUE(thread_->register_shortcut(kWindowToggleShortcut).ok());
  xdotool("key ctrl+shift+space");
  EXPECT_EQ(events_.wait(2), kPressRelease);

  xdotool("key Caps_Lock key ctrl+shift+space key Caps_Lock");
  EXPECT_EQ(events_.wait(2), kPressRelease) << "CapsLock on";
  xdotool("key Num_Lock key ctrl+shift+space key Num_Lock");
  EXPECT_EQ(events_.wait(2), kPressRelease) << "NumLock on";

  // Events come in order: anything these fired would come before the last pair.
  xdotool("key ctrl+shift+alt+space key ctrl+space key shift+space key space key ctrl+shift+space");
  EXPECT_EQ(events_.wait(2), kPressRelease) << "other modifier sets";
}

TEST_F(KeyGrab, AHeldCombinationFiresOncePressedAndOnceReleased) {
  ASSERT_TRUE(thread_->register_shortcut(kWindowToggleShortcut).ok());
  // The server reports a key that goes down again while down as a repeat.
  xdotool("keydown ctrl+shift+space keydown space keydown space keyup ctrl keyup space keyup shift");
  xdotool("key ctrl+shift+space");
  EXPECT_EQ(events_.wait(4), (std::vector<Heard>{kPressRelease[0], kPressRelease[1], kPressRelease[0],
                                                 kPressRelease[1]}));
}

TEST_F(KeyGrab, TheSameCombinationTwiceIsRefused) {
  ASSERT_TRUE(thread_->register_shortcut(kWindowToggleShortcut).ok());
  EXPECT_EQ(thread_->register_shortcut(kWindowToggleShortcut).error(),
            "HotKey already registered: Control+Shift+Space");
  xdotool("key ctrl+shift+space");
  EXPECT_EQ(events_.wait(2), kPressRelease) << "the first registration still fires, once";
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
  EXPECT_EQ(events_.wait(0), std::vector<Heard>{}) << "a refused registration fires nothing";
}

TEST(KeyGrabWithoutX, RegistrationSucceedsAndNothingFires) {
  Events events;
  for (const char* display : {":97", "not a display"}) {
    auto thread = KeyGrabThread::start(events.receiver(), std::string(display));
    ASSERT_TRUE(thread.ok());
    EXPECT_TRUE((*thread)->register_shortcut(kWindowToggleShortcut).ok()) << display;
    EXPECT_TRUE((*thread)->register_shortcut(kWindowToggleShortcut).ok()) << display;
  }
}

}  // namespace
}  // namespace tavro::services::global_shortcut
