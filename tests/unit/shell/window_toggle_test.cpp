// The window toggle with the real key-grab thread: keys typed on a private X server reach
// the handler there, and the window lives on the test's display.
#include "shell/window_toggle.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "../../support/private_display.h"
#include "../../support/toolkit_display.h"
#include "runtime/main_thread.h"
#include "services/global_shortcut/global_shortcut_service.h"

namespace tavro::shell {
namespace {

using namespace std::chrono_literals;
using services::global_shortcut::kWindowToggleShortcut;
using services::global_shortcut::Shortcut;
using services::global_shortcut::ShortcutState;

// Keys typed here reach only this test's grabs.
const std::string& grab_display() {
  static test::PrivateDisplay display;
  return display.name();
}

void xdotool(const std::string& args) {
  std::string command = "DISPLAY=" + grab_display() + " xdotool " + args;
  ASSERT_EQ(std::system(command.c_str()), 0) << args;
}

// Ends the process with a message when `guarded` has not returned by the deadline: a wait
// that never ends fails the test instead of holding the suite.
template <class Fn>
auto within(std::chrono::seconds deadline, const char* what, Fn guarded) {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done_changed.wait_for(lock, deadline, [&] { return done; })) {
      std::fprintf(stderr, "%s never ended\n", what);
      std::abort();
    }
  });
  auto result = guarded();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_changed.notify_one();
  watchdog.join();
  return result;
}

class WindowToggle : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVRO_OPEN_TOOLKIT_OR_SKIP("no display to open windows on");
    runtime::init_main_thread();
    app_ = std::make_unique<runtime::App>(nullptr);
    window_ = std::make_shared<runtime::Window>("main", GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    app_->add_window(window_, nullptr);
    ASSERT_TRUE(shortcuts_.start(grab_display()));
  }
  void TearDown() override {
    if (window_ && !window_->destroyed()) gtk_widget_destroy(GTK_WIDGET(window_->gtk()));
  }

  template <class Done>
  bool spin_until(Done done) {
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
  }

  std::unique_ptr<runtime::App> app_;
  std::shared_ptr<runtime::Window> window_;
  services::global_shortcut::GlobalShortcuts shortcuts_;
};

// The main thread registers while the key-grab thread is in the toggle handler: neither may
// wait for the other. Then the posted toggle runs once the loop turns.
TEST_F(WindowToggle, ARegistrationWhileTheCombinationIsHeldEnds) {
  std::promise<void> entered;
  std::atomic<bool> first{true};
  ASSERT_TRUE(shortcuts_.register_shortcut(kWindowToggleShortcut, [&](const Shortcut&, ShortcutState state) {
    if (state == ShortcutState::Pressed && first.exchange(false)) entered.set_value();
    toggle_main_window(*app_, state);
  }));
  ASSERT_FALSE(window_->is_visible());

  xdotool("keydown ctrl+shift+space");
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready) << "the press never reached the handler";
  const Shortcut other{services::global_shortcut::kControl | services::global_shortcut::kAlt,
                       services::global_shortcut::kSpaceKey};
  Status registered = within(30s, "the registration", [&] { return shortcuts_.register_shortcut(other, {}); });
  EXPECT_TRUE(registered) << registered.error();
  xdotool("keyup space keyup shift keyup ctrl");

  EXPECT_TRUE(spin_until([&] { return window_->is_visible(); })) << "the toggle never brought the window forward";
}

}  // namespace
}  // namespace tavro::shell
