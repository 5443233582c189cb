#pragma once
// Mouse buttons 8 (back) and 9 (forward) over the web view: the engine does not turn them
// into page events itself, so the shell dispatches them as DOM mouse events and moves
// through the history unless the page cancels the release.
#include <gtk/gtk.h>

#include <cstdint>
#include <string>

namespace tavro::shell {

// Bits of MouseEvent.buttons.
inline constexpr unsigned kHeldBack = 8;
inline constexpr unsigned kHeldForward = 16;

struct HistoryButtonEvent {
  bool release = false;  // 'mouseup', else 'mousedown'
  bool forward = false;  // DOM button 4, else 3
  double x = 0, y = 0;   // pointer position in the view
  unsigned buttons = 0;  // MouseEvent.buttons
  int detail = 1;        // click count
  bool ctrl = false, meta = false, shift = false, alt = false;
};

// A view coordinate as the script gets it: truncated toward zero, clamped to int32,
// 0 when it is not a number.
int32_t script_coordinate(double value);

// MouseEvent.buttons from the toolkit's modifier state and the history buttons held.
unsigned dom_buttons(GdkModifierType state, unsigned held);

// The script that dispatches the event (and goes back or forward after an uncancelled
// release). Every value is written as a number or a literal, never as text from outside.
std::string history_button_script(const HistoryButtonEvent& event);

// Connects the handlers to `view`; the native press and release of buttons 8 and 9 go no
// further.
void connect_history_buttons(GtkWidget* view);

}  // namespace tavro::shell
