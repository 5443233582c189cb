/*
 * Tests for following the desktop's dark-or-light preference. portal_theme_change reads the (ssv)
 * parameters of a portal SettingChanged signal and yields a dark flag only for the appearance
 * namespace's color-scheme key. subscribe_portal_theme is then exercised on a private bus. OwnBus
 * starts a dbus-daemon and reads its address from the daemon's stdout. Two connections to that bus
 * play the watcher and the desktop, and the watcher's callback runs while the test spins the main
 * context.
 */
#include "shell/theme_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/gobject.h"
#include "../../support/main_loop.h"

namespace tavro::shell {
namespace {

// Sinks the floating variant so the table owns a real reference; GVariantPtr in the loop releases
// it.
GVariant* setting(const char* ns, const char* key, GVariant* value) {
  return g_variant_ref_sink(g_variant_new("(ssv)", ns, key, value));
}

TEST(PortalTheme, ColourSchemeChangesAndOtherSettings) {
  const struct {
    const char* name;
    GVariant* parameters;
    // nullopt means the signal is not a colour-scheme change. The cases show only uint32 1 counts
    // as dark; other values or types under that key give false, and any other key, namespace or
    // shape gives nullopt.
    std::optional<bool> dark;
  } cases[] = {
      {"prefer dark", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1)), true},
      {"prefer light", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2)), false},
      {"no preference", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(0)), false},
      {"1 of another type is not dark", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_int32(1)),
       false},
      {"text value", setting("org.freedesktop.appearance", "color-scheme", g_variant_new_string("1")), false},
      {"other key", setting("org.freedesktop.appearance", "accent-color", g_variant_new_uint32(1)), std::nullopt},
      {"other namespace", setting("org.gnome.desktop.interface", "color-scheme", g_variant_new_uint32(1)),
       std::nullopt},
      {"wrong shape", g_variant_ref_sink(g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme")),
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Takes over the reference made by setting(), releasing it at the end of each iteration.
    GVariantPtr owned(c.parameters);
    EXPECT_EQ(portal_theme_change(c.parameters), c.dark) << c.name;
  }
  // Null parameters also give nullopt.
  EXPECT_EQ(portal_theme_change(nullptr), std::nullopt);
}

// A message bus of the test's own: the session bus may be shared with other tests, whose
// windows must not hear this test's theme changes.
class OwnBus {
 public:
  OwnBus() {
    GErrorPtr error;
    // --print-address=1 writes the bus address to file descriptor 1, the piped stdout; --nofork
    // keeps the daemon as this child so it can be killed later.
    daemon_ = GObj<GSubprocess>(adopt_ref, g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, out(error), "dbus-daemon",
                                                            "--session", "--nofork", "--print-address=1", nullptr));
    // If the daemon cannot be spawned, address_ stays empty and up() returns false.
    if (!daemon_) return;
    GObj<GDataInputStream> lines(adopt_ref, g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_.get())));
    // Blocks until the daemon prints its address line.
    GCharPtr line(g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
    if (line) address_ = line.get();
  }
  ~OwnBus() {
    if (!daemon_) return;
    // Kills the daemon, then waits so the child is reaped before the test moves on.
    g_subprocess_force_exit(daemon_.get());
    g_subprocess_wait(daemon_.get(), nullptr, nullptr);
  }
  GObj<GDBusConnection> connect() const {
    // These flags authenticate as a client and register with the bus, giving the connection a
    // unique name so signals can be routed to it; the result is null on failure, which the test
    // checks.
    return GObj<GDBusConnection>(
        adopt_ref, g_dbus_connection_new_for_address_sync(address_.c_str(),
                                                          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                          nullptr, nullptr, nullptr));
  }
  bool up() const { return !address_.empty(); }

 private:
  GObj<GSubprocess> daemon_;
  std::string address_;
};

void emit(GDBusConnection* bus, const char* interface, const char* ns, const char* key, GVariant* value) {
  // A null destination broadcasts the signal, and the call consumes the floating parameters
  // variant.
  g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop", interface, "SettingChanged",
                                g_variant_new("(ssv)", ns, key, value), nullptr);
}

TEST(PortalTheme, TheSettingsSignalOnTheBusReachesTheWatcherOnItsThread) {
  OwnBus bus;
  ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
  // Separate connections, so the signals come from another sender, as they would from the desktop.
  auto watcher = bus.connect(), desktop = bus.connect();
  ASSERT_TRUE(watcher && desktop);
  std::vector<bool> seen;
  bool elsewhere = false;
  const auto test_thread = std::this_thread::get_id();
  // Records each value and whether any call ran off the test's thread.
  guint subscription = subscribe_portal_theme(watcher.get(), [&](bool dark) {
    seen.push_back(dark);
    elsewhere |= std::this_thread::get_id() != test_thread;
  });
  // A round trip after the subscription: the bus holds its match rule before the desktop speaks.
  GVariantPtr(g_dbus_connection_call_sync(watcher.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                          nullptr, nullptr));
  const char* portal = "org.freedesktop.portal.Settings";
  // Of the five signals, only this one, the fourth and the fifth are colour-scheme changes on the
  // portal interface, giving false, true, false. The second uses another interface and the third
  // another key.
  emit(desktop.get(), portal, "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(2));
  emit(desktop.get(), "org.example.Settings", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  emit(desktop.get(), portal, "org.freedesktop.appearance", "accent-color", g_variant_new_uint32(1));
  emit(desktop.get(), portal, "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(1));
  emit(desktop.get(), portal, "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(0));
  // One sender's signals arrive in order: once the last has, the others were delivered or dropped.
  (void)test::run_main_context_until([&] { return seen.size() >= 3; });
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(elsewhere);
  // Unsubscribed before `seen` and the connections go out of scope, since the callback captures
  // locals by reference.
  g_dbus_connection_signal_unsubscribe(watcher.get(), subscription);
}

}  // namespace
}  // namespace tavro::shell
