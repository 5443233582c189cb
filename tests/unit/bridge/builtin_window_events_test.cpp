#include <gtest/gtest.h>

#include "bridge/builtin_window_events.h"

namespace tavro::bridge {
namespace {

using Kind = runtime::WindowEvent::Kind;

TEST(BuiltInWindowEvents, NamesAndPayloads) {
  // Only the kind is set, so every other field keeps its default value; that default is what picks
  // "blur" and "light" in the cases below.
  auto event = [](Kind kind) {
    runtime::WindowEvent e{kind};
    return e;
  };
  runtime::WindowEvent resized = event(Kind::Resized);
  resized.width = 2560;
  resized.height = 1600;
  runtime::WindowEvent moved = event(Kind::Moved);
  moved.x = -40;
  moved.y = 12;
  runtime::WindowEvent focused = event(Kind::Focused);
  focused.focused = true;
  runtime::WindowEvent scaled = event(Kind::ScaleFactorChanged);
  scaled.scale_factor = 1.5;
  scaled.width = 1920;
  scaled.height = 1200;
  runtime::WindowEvent dark = event(Kind::ThemeChanged);
  dark.dark = true;

  struct Case {
    runtime::WindowEvent in;
    std::string name;
    std::string payload;
  } cases[] = {
      {resized, "shell://resize", R"({"width":2560,"height":1600})"},
      {moved, "shell://move", R"({"x":-40,"y":12})"},
      {event(Kind::CloseRequested), "shell://close-requested", "null"},
      {event(Kind::Destroyed), "shell://destroyed", "null"},
      {focused, "shell://focus", "null"},
      {event(Kind::Focused), "shell://blur", "null"},
      {scaled, "shell://scale-change", R"({"scaleFactor":1.5,"size":{"width":1920,"height":1200}})"},
      {dark, "shell://theme-changed", R"("dark")"},
      {event(Kind::ThemeChanged), "shell://theme-changed", R"("light")"},
  };
  for (const auto& c : cases) {
    auto out = built_in_window_event(c.in);
    EXPECT_EQ(out.name, c.name);
    // Focused becomes focus or blur by its flag and ThemeChanged becomes "dark" or "light" by its
    // flag. A scale change nests the size under "size", and close, destroy and focus carry a null
    // payload.
    EXPECT_EQ(out.payload.dump(), c.payload) << c.name;
  }
}

}  // namespace
}  // namespace tavro::bridge
