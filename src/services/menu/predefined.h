#pragma once
// The built-in items a page can ask for by name: edit commands, window commands, the about
// box and a separator.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace tavro::services::menu {

enum class Predefined {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen,
  Hide, HideOthers, ShowAll, CloseWindow, Quit, About, Services, BringAllToFront,
};

struct AboutRecord {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website, website_label,
      credits;
  std::vector<std::string> authors;
  std::optional<Json> icon;  // an image value, read when the box is shown
};

struct PredefinedItem {
  Predefined which = Predefined::Separator;
  AboutRecord about;  // About only
};

// "Copy", or {"Copy": null}, or {"About": {...}} / {"About": null}.
Result<PredefinedItem> read_predefined(const Json& value);

// The label shown when the page gives none.
std::string default_label(const PredefinedItem& item);
// The shortcut shown beside the label; empty when the item has none.
std::string_view default_accelerator(Predefined which);

}  // namespace tavro::services::menu
