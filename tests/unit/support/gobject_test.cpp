/*
 * Exercises the GLib ownership helpers. GObj handles adopt an object's reference, out() adapters
 * let C out-parameters fill the smart handles, and connect_owned and attach_owned tie an owned C++
 * object to a signal handler or an object key. Counted lets each test see exactly when GLib
 * releases what it was handed.
 */
#include "support/gobject.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace tavro {
namespace {

// Counts how many of it are alive, so a test sees when GLib frees it.
struct Counted {
  explicit Counted(int& alive) : alive(alive) { ++alive; }
  ~Counted() { --alive; }
  int& alive;
};

// adopt_ref takes over the single reference that g_object_new returns, so clearing the handle
// finalises the object.
GObj<GObject> plain_object() { return GObj<GObject>(adopt_ref, G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))); }

TEST(GObjectHandles, OutParameterLandsInTheHandleAndReplacesWhatItHeld) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "earlier"));
  GCharPtr text;
  // The call's own error takes the place of the one held before.
  EXPECT_FALSE(g_file_get_contents("/", out(text), nullptr, out(error)));
  ASSERT_TRUE(error);
  // Reading a directory fails with G_FILE_ERROR_ISDIR, so a match shows the handle now holds the
  // call's new error and not the earlier G_IO_ERROR.
  EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_ISDIR)) << error->message;
  EXPECT_EQ(error_text(error), error->message);

  // A call that stores no error leaves the handle empty.
  ASSERT_TRUE(g_file_get_contents("/proc/self/comm", out(text), nullptr, out(error)));
  // The handle held an error going into this call, so an empty handle here shows that out()
  // released the old error even though the call stored nothing.
  EXPECT_FALSE(error);
  EXPECT_NE(text, nullptr);
  EXPECT_EQ(error_text(error, "none"), "none");
}

TEST(GObjectHandles, OwnedDataLivesExactlyAsLongAsItsHolder) {
  // The notify callback does nothing; only the lifetime of the data bound to the handler matters.
  const auto connect = [](GObject* o, std::unique_ptr<Counted> c) -> gulong {
    return connect_owned(o, "notify", G_CALLBACK(+[] {}), std::move(c));
  };
  const auto attach = [](GObject* o, std::unique_ptr<Counted> c) -> gulong {
    attach_owned(o, "key", std::move(c));
    return 0;
  };
  const struct {
    const char* name;
    gulong (*hand_over)(GObject*, std::unique_ptr<Counted>);
    // Each let_go ends the holder in a different way: the object is finalised, the handler is
    // disconnected or the key is overwritten. In every case the Counted must be destroyed once,
    // taking alive from 1 back to 0.
    void (*let_go)(GObj<GObject>&, gulong handler);
  } cases[] = {
      {"signal data, object finalised", connect, [](GObj<GObject>& o, gulong) { o = {}; }},
      {"signal data, handler disconnected", connect,
       [](GObj<GObject>& o, gulong handler) { g_signal_handler_disconnect(o.get(), handler); }},
      {"attached data, object finalised", attach, [](GObj<GObject>& o, gulong) { o = {}; }},
      {"attached data, key replaced", attach,
       [](GObj<GObject>& o, gulong) { g_object_set_data(o.get(), "key", nullptr); }},
  };
  for (const auto& c : cases) {
    int alive = 0;
    GObj<GObject> object = plain_object();
    gulong handler = c.hand_over(object.get(), std::make_unique<Counted>(alive));
    EXPECT_EQ(alive, 1) << c.name;
    c.let_go(object, handler);
    EXPECT_EQ(alive, 0) << c.name;
  }
}

TEST(GObjectHandles, AttachedDataIsFoundUnderItsKey) {
  int alive = 0;
  GObj<GObject> object = plain_object();
  // attach_owned returns the raw pointer it stored, which must be the same pointer that a plain
  // key lookup yields.
  Counted* held = attach_owned(object.get(), "key", std::make_unique<Counted>(alive));
  EXPECT_EQ(g_object_get_data(object.get(), "key"), held);
}

}  // namespace
}  // namespace tavro
