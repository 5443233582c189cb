/*
 * Reads built-in menu items from page JSON and supplies their default labels and shortcuts. One
 * table, `kItems`, holds each built-in's wire name, label and accelerator. `read_predefined`
 * searches it by name, and `entry` indexes it by enum value. The About item can also carry an
 * about record, whose fields are each optional.
 */
#include "services/menu/predefined.h"

#include <array>
#include <utility>

#include "bridge/json_text.h"

namespace tavro::services::menu {

namespace {

struct Entry {
  Predefined which;
  std::string_view name, label, accelerator;
};

// `entry` indexes this table by enum value, so its order must match `Predefined` exactly, with one
// entry for each of the 18 enumerators.
constexpr std::array<Entry, 18> kItems{{
    {Predefined::Separator, "Separator", "", ""},
    {Predefined::Copy, "Copy", "Copy", "Ctrl+C"},
    {Predefined::Cut, "Cut", "Cut", "Ctrl+X"},
    {Predefined::Paste, "Paste", "Paste", "Ctrl+V"},
    {Predefined::SelectAll, "SelectAll", "Select All", "Ctrl+A"},
    {Predefined::Undo, "Undo", "Undo", "Ctrl+Z"},
    {Predefined::Redo, "Redo", "Redo", "Ctrl+Y"},
    {Predefined::Minimize, "Minimize", "Minimize", ""},
    {Predefined::Maximize, "Maximize", "Maximize", ""},
    {Predefined::Fullscreen, "Fullscreen", "Toggle Full Screen", "F11"},
    {Predefined::Hide, "Hide", "Hide", ""},
    {Predefined::HideOthers, "HideOthers", "Hide Others", ""},
    {Predefined::ShowAll, "ShowAll", "Show All", ""},
    {Predefined::CloseWindow, "CloseWindow", "Close Window", "Ctrl+W"},
    {Predefined::Quit, "Quit", "Quit", "Ctrl+Q"},
    {Predefined::About, "About", "About", ""},
    {Predefined::Services, "Services", "Services", ""},
    {Predefined::BringAllToFront, "BringAllToFront", "Bring All to Front", ""},
}};

const Entry& entry(Predefined which) { return kItems[size_t(which)]; }

// Lists every wire name in table order, for example "unknown variant `Foo`, expected one of
// `Separator`, `Copy`, …".
std::string unknown(const std::string& name) {
  std::string text = "unknown variant `" + name + "`, expected one of ";
  for (size_t i = 0; i < kItems.size(); ++i) text += (i ? ", `" : "`") + std::string(kItems[i].name) + "`";
  return text;
}

Result<std::optional<std::string>> optional_text(const Json& record, const char* key) {
  auto it = record.find(key);
  // A missing key and a null value both give an empty optional. Any other non-string is an error
  // naming the key.
  if (it == record.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(bridge::type_mismatch("a string", *it) + " at `" + key + "`");
  return std::optional<std::string>(it->get<std::string>());
}

Result<AboutRecord> read_about(const Json& value) {
  AboutRecord about;
  // A null record gives an About item with every field empty.
  if (value.is_null()) return about;
  if (!value.is_object()) return fail(bridge::type_mismatch("an about record", value));
  const std::pair<const char*, std::optional<std::string> AboutRecord::*> texts[] = {
      {"name", &AboutRecord::name},           {"version", &AboutRecord::version},
      {"shortVersion", &AboutRecord::short_version}, {"comments", &AboutRecord::comments},
      {"copyright", &AboutRecord::copyright}, {"license", &AboutRecord::license},
      {"website", &AboutRecord::website},     {"websiteLabel", &AboutRecord::website_label},
      {"credits", &AboutRecord::credits},
  };
  for (auto [key, field] : texts) {
    auto text = optional_text(value, key);
    if (!text) return fail(text.error());
    // Assigns through the member pointer, so one loop fills all nine text fields.
    about.*field = std::move(*text);
  }
  if (auto it = value.find("authors"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return fail(bridge::type_mismatch("a list of strings", *it) + " at `authors`");
    for (const Json& author : *it) {
      if (!author.is_string()) return fail(bridge::type_mismatch("a string", author) + " at `authors`");
      about.authors.push_back(author.get<std::string>());
    }
  }
  // The icon is kept as raw JSON and not checked here.
  if (auto it = value.find("icon"); it != value.end() && !it->is_null()) about.icon = *it;
  return about;
}

}  // namespace

// Accepts "Copy", {"Copy": null}, or a one-key object; any other shape is a type mismatch. Names
// are matched case-sensitively against the table.
Result<PredefinedItem> read_predefined(const Json& value) {
  std::string name;
  const Json* inner = nullptr;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1) {
    name = value.begin().key();
    inner = &value.begin().value();
  } else {
    return fail(bridge::type_mismatch("a predefined menu item", value));
  }
  for (const Entry& e : kItems) {
    if (e.name != name) continue;
    PredefinedItem item{e.which, {}};
    // Only About reads an inner value, and {"About": null} gives an empty record. Other variants
    // take only null, so {"Copy": 1} fails.
    if (inner && e.which == Predefined::About) {
      auto about = read_about(*inner);
      if (!about) return fail(about.error());
      item.about = std::move(*about);
    } else if (inner && !inner->is_null()) {
      return fail(bridge::type_mismatch("unit variant `" + name + "`", *inner));
    }
    return item;
  }
  return fail(unknown(name));
}

std::string default_label(const PredefinedItem& item) {
  // An About record with a name overrides the table label. For example, name "Notes" gives "About
  // Notes".
  if (item.which == Predefined::About && item.about.name) return "About " + *item.about.name;
  return std::string(entry(item.which).label);
}

std::string_view default_accelerator(Predefined which) { return entry(which).accelerator; }

}  // namespace tavro::services::menu
