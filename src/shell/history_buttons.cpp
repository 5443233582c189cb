/*
 * Turns native presses and releases of mouse buttons 8 and 9 on a web view into synthetic DOM
 * mousedown and mouseup events, run as page script. on_button keeps which of the two buttons are
 * held as object data on the widget, combines that with the toolkit's modifier state into a
 * HistoryButtonEvent, and history_button_script writes it out as a self-invoking function. Its
 * values come only from script_coordinate, dom_buttons, booleans and fixed literals. On a release
 * that no listener cancelled, the script itself calls history back or forward.
 */
#include "shell/history_buttons.h"

#include <webkit2/webkit2.h>

#include <cmath>
#include <limits>

namespace tavro::shell {

// NaN is tested first because every comparison with it is false and converting it to an integer is
// not defined. Out-of-range values are clamped for the same reason. For example, -3.7 gives -3 and
// 5e10 gives 2147483647.
int32_t script_coordinate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(std::trunc(value));
}

// Maps GDK's masks to DOM numbering, where the secondary button (toolkit 3) is bit 2 and the
// middle button (toolkit 2) is bit 4. Only the back and forward bits of `held` pass through: left
// down with back held gives 1 | 8 = 9.
unsigned dom_buttons(GdkModifierType state, unsigned held) {
  unsigned b = 0;
  if (state & GDK_BUTTON1_MASK) b |= 1;
  if (state & GDK_BUTTON3_MASK) b |= 2;
  if (state & GDK_BUTTON2_MASK) b |= 4;
  return b | (held & (kHeldBack | kHeldForward));
}

std::string history_button_script(const HistoryButtonEvent& e) {
  auto flag = [](bool v) { return v ? "true" : "false"; };
  const std::string x = std::to_string(script_coordinate(e.x));
  const std::string y = std::to_string(script_coordinate(e.y));
  // In DOM numbering, button 3 is back and 4 is forward; these are not the toolkit's 8 and 9.
  const int button = e.forward ? 4 : 3;
  std::string s;
  s += "(function () {";
  s += " const x = " + x + ", y = " + y + ";";
  s += " const target = document.elementFromPoint(x, y);";
  s += " if (!target) return;";
  s += " const event = new MouseEvent('";
  s += e.release ? "mouseup" : "mousedown";
  s += "', { view: window, button: " + std::to_string(button);
  s += ", buttons: " + std::to_string(e.buttons);
  s += ", clientX: x, clientY: y, screenX: window.screenX + x, screenY: window.screenY + y";
  s += ", detail: " + std::to_string(e.detail);
  s += ", bubbles: true, cancelable: true, composed: true";
  s += ", ctrlKey: " + std::string(flag(e.ctrl)) + ", metaKey: " + flag(e.meta);
  s += ", shiftKey: " + std::string(flag(e.shift)) + ", altKey: " + flag(e.alt) + " });";
  // Read-only on the prototype; own properties make them equal the position as well.
  s += " Object.defineProperties(event, { layerX: { value: x }, layerY: { value: y },"
       " pageX: { value: x }, pageY: { value: y } });";
  s += " event.cancelBubble = false;";
  s += " target.dispatchEvent(event);";
  // Only a release moves through history, and only if no listener called preventDefault on this
  // cancelable event; a press never navigates.
  if (e.release) {
    s += " if (!event.defaultPrevented) window.history.";
    s += e.forward ? "forward();" : "back();";
  }
  s += " })();";
  return s;
}

namespace {

// Toolkit numbers of the back and forward side buttons.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;
// Key of the held-bit mask stored on each view widget; before the first press it is absent and
// reads as 0.
constexpr char kHeldKey[] = "tavro-history-buttons-held";

gboolean on_button(GtkWidget* widget, GdkEventButton* event, gpointer) {
  // Other buttons return FALSE, so the web view's own handling goes on.
  if (event->button != kBackButton && event->button != kForwardButton) return FALSE;
  // A double or triple press arrives as an extra event after the plain presses.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  const bool forward = event->button == kForwardButton;
  const bool release = event->type == GDK_BUTTON_RELEASE;
  const unsigned bit = forward ? kHeldForward : kHeldBack;
  // A back press from 0 stores 8, and its release clears that bit back to 0; each view keeps its
  // own mask.
  unsigned held = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), kHeldKey));
  held = release ? (held & ~bit) : (held | bit);
  g_object_set_data(G_OBJECT(widget), kHeldKey, GUINT_TO_POINTER(held));

  auto state = GdkModifierType(event->state);
  HistoryButtonEvent e;
  e.release = release;
  e.forward = forward;
  e.x = event->x;
  e.y = event->y;
  // The mask is already updated, so `buttons` includes the pressed button on mousedown and leaves
  // out the released one on mouseup.
  e.buttons = dom_buttons(state, held);
  e.ctrl = state & GDK_CONTROL_MASK;
  e.meta = state & GDK_SUPER_MASK;
  e.shift = state & GDK_SHIFT_MASK;
  e.alt = state & GDK_MOD1_MASK;
  const std::string script = history_button_script(e);
  // No callback is given, so the script's result and any exception are not read.
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.data(), gssize(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  // TRUE stops the native event, so the engine never handles buttons 8 and 9 itself.
  return TRUE;
}

}  // namespace

void connect_history_buttons(GtkWidget* view) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
}

}  // namespace tavro::shell
