#pragma once
// What the page may do to and ask of a window beyond showing and focusing it. Positions
// and sizes are physical pixels (the toolkit's logical pixels times the window's scale).
// Main thread only, like the Window methods; callers elsewhere use call_on_main.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "runtime/window.h"
#include "support/result.h"

namespace tavro::runtime {

struct PixelPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PixelPosition&) const = default;
};

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Actions. Each asks the toolkit (and through it the window manager); the window's state
// follows when the window manager has done it.
void maximize(Window& window);
void unmaximize(Window& window);
void minimize(Window& window);
void set_always_on_top(Window& window, bool on);
// The window manager is told which buttons to offer; the flags are kept for the questions.
void set_maximizable(Window& window, bool on);
void set_minimizable(Window& window, bool on);
// As the close button does: the window's delete handler decides whether it closes.
void request_close(Window& window);
// Hands the pointer to the window manager to move the window, as a press on the title bar
// does; the left button is taken to be the one held.
void start_dragging(Window& window);
// Straight-alpha RGBA, width * height * 4 bytes (the caller checks); copied.
void set_icon(Window& window, std::span<const uint8_t> rgba, uint32_t width, uint32_t height);

// Questions.
bool is_resizable(const Window& window);
bool is_decorated(const Window& window);
bool is_closable(const Window& window);
bool is_maximizable(const Window& window);
bool is_minimizable(const Window& window);
// As last asked for: the window manager confirms later, if at all.
bool is_always_on_top(const Window& window);
bool is_enabled(const Window& window);
PixelPosition inner_position(const Window& window);
PixelPosition outer_position(const Window& window);
PixelSize inner_size(const Window& window);
PixelSize outer_size(const Window& window);
double scale_factor(const Window& window);
std::string title(const Window& window);
// "dark" when the window is drawn with the dark variant of the theme, else "light".
std::string theme(const Window& window);

// The web view's place in its window and its size.
PixelPosition webview_position(const WebView& view);
PixelSize webview_size(const WebView& view);

}  // namespace tavro::runtime
