/*
 * Tests the helpers behind history mouse buttons. script_coordinate truncates doubles and clamps
 * them into int32, and dom_buttons builds a DOM buttons mask from the toolkit's state plus held
 * bits. The JavaScript from history_button_script is run against a scripted DOM in a child process
 * of this same binary. The child answers with a JSON log of the event it dispatched and any
 * history call, which the tests compare field by field.
 */
#include "shell/history_buttons.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "support/gobject.h"
#include "support/json.h"

namespace tavro::shell {
namespace {

TEST(HistoryButtons, CoordinatesAreTruncatedAndClamped) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Truncation goes toward zero (12.9 to 12, -0.5 to 0). Values past either limit, infinities
  // included, saturate, and NaN gives 0.
  const std::pair<double, int32_t> cases[] = {
      {0.0, 0},          {12.9, 12},       {-12.9, -12},   {-0.5, 0},
      {1e12, kMax},      {-1e12, kMin},    {2147483647.9, kMax}, {-2147483648.9, kMin},
      {INFINITY, kMax},  {-INFINITY, kMin}, {NAN, 0},
  };
  for (auto [in, out] : cases) EXPECT_EQ(script_coordinate(in), out) << in;
}

TEST(HistoryButtons, DomButtonsFromToolkitStateAndHeldButtons) {
  // state is the toolkit modifier mask, held is the record's bits, expected is the DOM mask (1
  // primary, 2 right, 4 middle, 8 back, 16 forward).
  const struct {
    unsigned state;
    unsigned held;
    unsigned expected;
  } cases[] = {
      {0, 0, 0},
      {GDK_BUTTON1_MASK, 0, 1},
      {GDK_BUTTON3_MASK, 0, 2},  // right
      {GDK_BUTTON2_MASK, 0, 4},  // middle
      {GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK, kHeldBack | kHeldForward, 31},
      {GDK_SHIFT_MASK | GDK_CONTROL_MASK, kHeldForward, 16},
      {0, 0xffu, 24},  // only the two history bits come from the record
  };
  for (const auto& c : cases)
    EXPECT_EQ(dom_buttons(GdkModifierType(c.state), c.held), c.expected) << c.state << "/" << c.held;
}

// Runs the script against a stand-in DOM and reports what it did.
std::string evaluate_in_stand_in_dom(const std::string& script, bool page_cancels, bool element_found) {
  // A fresh script engine context for each evaluation, so no state carries across cases.
  GObj<JSCContext> ctx(adopt_ref, jsc_context_new());
  // Defines window, history, MouseEvent and document. dispatchEvent copies the event's fields into
  // log, which is the only output read back.
  std::string prelude = R"JS(
    var log = { calls: [] };
    var window = globalThis;
    window.screenX = 100; window.screenY = 50;
    window.history = { back() { log.calls.push('back'); }, forward() { log.calls.push('forward'); } };
    function MouseEvent(type, init) { this.type = type; this.init = init; this.defaultPrevented = false; this.cancelBubble = true; }
    var target = { dispatchEvent(e) {
      log.type = e.type; log.cancelBubble = e.cancelBubble; log.viewIsWindow = e.init.view === window;
      log.init = Object.assign({}, e.init); delete log.init.view;
      log.layer = [e.layerX, e.layerY]; log.page = [e.pageX, e.pageY];
      if (CANCEL) e.defaultPrevented = true;
      return !e.defaultPrevented; } };
    var document = { elementFromPoint(x, y) { log.point = [x, y]; return FOUND ? target : null; } };
  )JS";
  // The words CANCEL and FOUND are replaced in place; 6 and 5 are their lengths.
  prelude.replace(prelude.find("CANCEL"), 6, page_cancels ? "true" : "false");
  prelude.replace(prelude.find("FOUND"), 5, element_found ? "true" : "false");
  // The results are discarded; the temporary GObj only drops their references.
  GObj<JSCValue>(adopt_ref, jsc_context_evaluate(ctx.get(), prelude.c_str(), -1));
  GObj<JSCValue>(adopt_ref, jsc_context_evaluate(ctx.get(), script.c_str(), -1));
  // A thrown exception becomes {"exception": message}, which callers check for before reading the
  // log.
  if (JSCException* ex = jsc_context_get_exception(ctx.get()))
    return Json{{"exception", jsc_exception_get_message(ex)}}.dump();
  GObj<JSCValue> out(adopt_ref, jsc_context_evaluate(ctx.get(), "JSON.stringify(log)", -1));
  if (JSCException* ex = jsc_context_get_exception(ctx.get()))
    return Json{{"exception", jsc_exception_get_message(ex)}}.dump();
  GCharPtr text(jsc_value_to_string(out.get()));
  return text.get();
}

// The stand-in DOM runs in a fresh process of this same binary: a script engine started in
// the test process keeps the web engine of the window tests from ever loading a page, and a
// forked copy of a process can hang on a lock that one of its threads held at the fork.
constexpr char kEvaluatorVariable[] = "TAVRO_STAND_IN_DOM";

// Started with the variable set, the binary evaluates the script on its standard input,
// writes the log and ends before any test runs.
[[maybe_unused]] const bool kRunsAsEvaluator = [] {
  // Expects exactly two characters: the first '1' makes the page cancel, the second '1' makes an
  // element be found.
  const char* flags = std::getenv(kEvaluatorVariable);
  if (!flags || std::strlen(flags) != 2) return false;
  std::string script;
  char buf[4096];
  // Reads standard input to end of file, in 4096-byte chunks.
  for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;) script.append(buf, size_t(n));
  const std::string out = evaluate_in_stand_in_dom(script, flags[0] == '1', flags[1] == '1');
  ssize_t written = write(1, out.data(), out.size());
  // _exit skips static destructors and never reaches the test runner. The status is 0 only if the
  // whole log was written.
  _exit(written == ssize_t(out.size()) ? 0 : 1);
}();

Json run_in_stand_in_dom(const std::string& script, bool page_cancels, bool element_found = true) {
  GObj<GSubprocessLauncher> launcher(
      adopt_ref, g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE)));
  // For example "10" means the page cancels and no element is found.
  const std::string flags = std::string(page_cancels ? "1" : "0") + (element_found ? "1" : "0");
  g_subprocess_launcher_setenv(launcher.get(), kEvaluatorVariable, flags.c_str(), TRUE);
  GError* raw = nullptr;
  // /proc/self/exe reruns this same test binary.
  GObj<GSubprocess> child(adopt_ref, g_subprocess_launcher_spawn(launcher.get(), &raw, "/proc/self/exe", nullptr));
  GErrorPtr spawn_error(raw);
  if (!child) return Json{{"exception", spawn_error->message}};
  char* out = nullptr;
  // Writes the script to the child's stdin, closes it, reads stdout to its end and waits for the
  // child to exit.
  gboolean done = g_subprocess_communicate_utf8(child.get(), script.c_str(), nullptr, &out, nullptr, &raw);
  GCharPtr text(out);
  GErrorPtr error(raw);
  // A failed spawn wait, a nonzero exit or no output is reported as the same exception object.
  if (!done || !g_subprocess_get_successful(child.get()) || !text) return Json{{"exception", "evaluator failed"}};
  // The log is parsed from the child's output; invalid text makes Json::parse throw.
  return Json::parse(text.get());
}

TEST(HistoryButtons, ScriptDispatchesTheEventAndMovesThroughHistoryUnlessCancelled) {
  const struct {
    const char* name;
    bool release, forward, cancel;
    Json calls;
  } cases[] = {
      {"back press", false, false, false, Json::array()},
      {"back release", true, false, false, {"back"}},
      {"forward release", true, true, false, {"forward"}},
      {"cancelled back release", true, false, true, Json::array()},
      {"cancelled forward release", true, true, true, Json::array()},
      {"forward press", false, true, false, Json::array()},
  };
  for (const auto& c : cases) {
    HistoryButtonEvent e;
    e.release = c.release;
    e.forward = c.forward;
    e.x = 10.7;
    e.y = -3.2;
    // On a press the held bit of the pressed history button joins the primary bit; on a release
    // only the primary bit remains.
    e.buttons = c.release ? 1 : 1 | (c.forward ? kHeldForward : kHeldBack);
    e.detail = 1;
    e.ctrl = true;
    e.alt = true;
    Json log = run_in_stand_in_dom(history_button_script(e), c.cancel);
    ASSERT_FALSE(log.contains("exception")) << c.name << ": " << log.dump();
    EXPECT_EQ(log["calls"], c.calls) << c.name;
    EXPECT_EQ(log["type"], c.release ? "mouseup" : "mousedown") << c.name;
    // The pointer 10.7, -3.2 is truncated to 10, -3 before elementFromPoint.
    EXPECT_EQ(log["point"], Json::array({10, -3})) << c.name;
    const Json& init = log["init"];
    // 3 and 4 are the DOM button numbers for back and forward.
    EXPECT_EQ(init["button"], c.forward ? 4 : 3) << c.name;
    EXPECT_EQ(init["buttons"], e.buttons) << c.name;
    EXPECT_EQ(init["clientX"], 10);
    EXPECT_EQ(init["clientY"], -3);
    // Screen coordinates add the window's screenX and screenY: 100 + 10 = 110 and 50 + -3 = 47.
    EXPECT_EQ(init["screenX"], 110);
    EXPECT_EQ(init["screenY"], 47);
    EXPECT_EQ(init["detail"], 1);
    EXPECT_EQ(init["bubbles"], true);
    EXPECT_EQ(init["cancelable"], true);
    EXPECT_EQ(init["composed"], true);
    EXPECT_EQ(init["ctrlKey"], true);
    EXPECT_EQ(init["metaKey"], false);
    EXPECT_EQ(init["shiftKey"], false);
    EXPECT_EQ(init["altKey"], true);
    EXPECT_EQ(log["viewIsWindow"], true);
    // The scripted MouseEvent starts with cancelBubble true, so false here shows the script clears
    // it before dispatching.
    EXPECT_EQ(log["cancelBubble"], false);
    EXPECT_EQ(log["layer"], Json::array({10, -3}));
    EXPECT_EQ(log["page"], Json::array({10, -3}));
  }
}

TEST(HistoryButtons, NoElementUnderThePointerDoesNothing) {
  HistoryButtonEvent e;
  e.release = true;
  // elementFromPoint returns null, so nothing may be dispatched and no history call made.
  Json log = run_in_stand_in_dom(history_button_script(e), false, false);
  ASSERT_FALSE(log.contains("exception")) << log.dump();
  EXPECT_EQ(log["calls"], Json::array());
  // Only dispatchEvent sets type, so its absence shows no event was sent.
  EXPECT_FALSE(log.contains("type"));
}

TEST(HistoryButtons, PositionThatIsNotANumberBecomesZero) {
  HistoryButtonEvent e;
  e.x = NAN;
  e.y = INFINITY;
  Json log = run_in_stand_in_dom(history_button_script(e), false);
  // NaN becomes 0 and infinity is clamped to INT32_MAX, as in script_coordinate.
  EXPECT_EQ(log["point"], Json::array({0, std::numeric_limits<int32_t>::max()}));
}

}  // namespace
}  // namespace tavro::shell
