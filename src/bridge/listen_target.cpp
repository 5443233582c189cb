/*
 * Reads, writes and matches event targets. One six-entry table ties each Kind to its wire name and
 * serves both kind_name and read_listen_target. match_listen_target decides delivery from the two
 * kinds and, when neither is Any or App, from their labels.
 */
#include "bridge/listen_target.h"

#include <array>
#include <utility>

#include "bridge/json_text.h"

namespace tavro::bridge {
namespace {

using Kind = ListenTarget::Kind;

constexpr std::array<std::pair<Kind, std::string_view>, 6> kKinds{{
    {Kind::Any, "Any"},
    {Kind::AnyLabel, "AnyLabel"},
    {Kind::App, "App"},
    {Kind::Window, "Window"},
    {Kind::Webview, "Webview"},
    {Kind::WebviewWindow, "WebviewWindow"},
}};

}  // namespace

std::string_view kind_name(Kind kind) {
  for (const auto& [k, name] : kKinds)
    if (k == kind) return name;
  return "Any";
}

Result<ListenTarget> read_listen_target(const Json& value) {
  if (!value.is_object())
    return fail(type_mismatch("an object with a `kind`", value));
  auto kind_it = value.find("kind");
  if (kind_it == value.end()) return fail("missing field `kind`");
  if (!kind_it->is_string())
    return fail(type_mismatch("a string for `kind`", *kind_it));
  const auto& kind_text = kind_it->get_ref<const std::string&>();

  ListenTarget target;
  bool known = false;
  // Names are compared exactly and are all distinct, so at most one entry matches; "window" in
  // lower case is unknown.
  for (const auto& [k, name] : kKinds)
    if (name == kind_text) {
      target.kind = k;
      known = true;
    }
  if (!known)
    return fail("unknown target kind `" + kind_text +
                "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
  // Any and App return here, so a label sent with them is never read.
  if (!target.has_label()) return target;

  auto label_it = value.find("label");
  if (label_it == value.end()) return fail("missing field `label`");
  if (!label_it->is_string())
    return fail(type_mismatch("a string for `label`", *label_it));
  target.label = label_it->get<std::string>();
  return target;
}

Json to_json(const ListenTarget& target) {
  Json out = Json::object();
  out["kind"] = kind_name(target.kind);
  if (target.has_label()) out["label"] = target.label;
  return out;
}

bool match_listen_target(const ListenTarget& sent_to, const ListenTarget& listener) {
  if (listener.kind == Kind::Any || sent_to.kind == Kind::Any) return true;
  if (sent_to.kind == Kind::App) return listener.kind == Kind::App;
  // Past this point labels must be equal byte for byte; sent_to App was answered above, so a
  // labelled target never reaches an App listener.
  if (listener.kind == Kind::App || listener.label != sent_to.label) return false;
  switch (sent_to.kind) {
    case Kind::AnyLabel:
      return true;  // every labelled listener of that label
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow:
      // E.g. an event sent to Window "main" reaches listeners Window "main" and AnyLabel "main",
      // but not Webview "main".
      return listener.kind == Kind::AnyLabel || listener.kind == sent_to.kind;
    default:
      return false;
  }
}

}  // namespace tavro::bridge
