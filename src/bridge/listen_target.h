#pragma once
// Who an event is sent to, and what a listener listens to.
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace tavro::bridge {

struct ListenTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // empty for Any and App

  static ListenTarget any() { return {Kind::Any, {}}; }
  static ListenTarget app() { return {Kind::App, {}}; }
  static ListenTarget any_label(std::string l) { return {Kind::AnyLabel, std::move(l)}; }
  static ListenTarget window(std::string l) { return {Kind::Window, std::move(l)}; }
  static ListenTarget webview(std::string l) { return {Kind::Webview, std::move(l)}; }
  static ListenTarget webview_window(std::string l) { return {Kind::WebviewWindow, std::move(l)}; }

  bool has_label() const { return kind != Kind::Any && kind != Kind::App; }
  friend bool operator==(const ListenTarget&, const ListenTarget&) = default;
  friend auto operator<=>(const ListenTarget&, const ListenTarget&) = default;
};

std::string_view kind_name(ListenTarget::Kind kind);

// {"kind":K} or {"kind":K,"label":L}. Keys other than these two are ignored.
Result<ListenTarget> read_listen_target(const Json& value);
Json to_json(const ListenTarget& target);

// Whether an event sent to `sent_to` reaches a listener of `listener`.
bool match_listen_target(const ListenTarget& sent_to, const ListenTarget& listener);

}  // namespace tavro::bridge
