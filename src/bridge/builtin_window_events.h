#pragma once
// The built-in events a window raises, with their payloads (sizes in physical pixels).
#include <string>
#include <string_view>

#include "runtime/app.h"
#include "support/json.h"

namespace tavro::bridge {

inline constexpr std::string_view kCloseRequestedEvent = "shell://close-requested";
inline constexpr std::string_view kWindowCreatedEvent = "shell://window-created";
inline constexpr std::string_view kWebviewCreatedEvent = "shell://webview-created";

struct BuiltInEvent {
  std::string name;
  Json payload;
};

BuiltInEvent built_in_window_event(const runtime::WindowEvent& event);

}  // namespace tavro::bridge
