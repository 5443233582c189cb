// Readers of what pages send to the menu commands: accelerators, item payloads, options,
// predefined items and icons.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "services/menu/accelerator.h"
#include "services/menu/menu_icon.h"
#include "services/menu/menu_payload.h"
#include "services/menu/predefined.h"

namespace tavro::services::menu {
namespace {

// Short names for the GDK modifier masks that the cases expect. Alt is GDK's MOD1 mask.
constexpr auto kCtrl = GDK_CONTROL_MASK, kShift = GDK_SHIFT_MASK, kAlt = GDK_MOD1_MASK, kSuper = GDK_SUPER_MASK;

// Each text must read as one key plus a set of modifiers. Lower-case "ctrl" is accepted and spaces
// around a plus are dropped. "Ctrl++" takes its second plus as the key, just as "Ctrl+Plus" does.
// CmdOrCtrl and Command both become Control, and Option becomes Alt, so "Option+Command+1" gives
// Alt and Control with the key 1.
TEST(Accelerator, ReadsModifiersAndKeys) {
  const struct {
    const char* text;
    guint key;
    int mods;
  } cases[] = {
      {"CmdOrCtrl+Shift+S", 's', kCtrl | kShift},
      {"ctrl+a", 'a', kCtrl},
      {"Alt+F4", GDK_KEY_F4, kAlt},
      {"F24", GDK_KEY_F24, 0},
      {"Super+Space", GDK_KEY_space, kSuper},
      {"Shift + Delete", GDK_KEY_Delete, kShift},
      {"Ctrl++", GDK_KEY_plus, kCtrl},
      {"Ctrl+Plus", GDK_KEY_plus, kCtrl},
      {"Ctrl+/", GDK_KEY_slash, kCtrl},
      {"Option+Command+1", '1', kAlt | kCtrl},
      {"ArrowUp", GDK_KEY_Up, 0},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    // The int is cast back to GdkModifierType because OR-ing two masks yields an int. Accelerator
    // then compares the key and the modifiers together.
    EXPECT_EQ(*parsed, (Accelerator{c.key, GdkModifierType(c.mods)})) << c.text;
  }
}

// Each refusal names the part it stumbled on and quotes the whole text. An empty string or a
// trailing plus is an empty part, and modifiers alone have no key. F24 is the highest function key
// that reads, a non-modifier before the last plus is refused, and a non-ASCII key such as é is
// unknown.
TEST(Accelerator, RefusesWhatItCannotRead) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "empty part in the accelerator ``"},
      {"Ctrl+", "empty part in the accelerator `Ctrl+`"},
      {"Ctrl+Shift", "the accelerator `Ctrl+Shift` has no key after its modifiers"},
      {"Ctrl+Nope", "unknown key `Nope` in the accelerator `Ctrl+Nope`"},
      {"F25", "unknown key `F25` in the accelerator `F25`"},
      {"A+B", "`A` is not a modifier, in the accelerator `A+B`"},
      {"Ctrl+é", "unknown key `é` in the accelerator `Ctrl+é`"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// The kind a payload became, or its failure text.
std::string shape(const char* json) {
  // On failure the error text is the shape itself. Otherwise a reference prints its rid and kind
  // name, and the options of a new item print only their kind.
  auto payload = read_item_payload(Json::parse(json));
  if (!payload) return payload.error();
  if (auto* ref = std::get_if<ItemRef>(&payload->value))
    return "ref " + std::to_string(ref->rid) + " " + std::string(kind_name(ref->kind));
  return std::string(kind_name(std::get<ItemOptions>(payload->value).kind));
}

// A Check is tried before an Icon, so a payload with both checked and icon is a Check, and the
// plain item comes last. Unknown keys are ignored and nulls pass as absent. A value that fits no
// shape, such as a handler outside the channel format, fails the whole payload with the untagged
// error.
TEST(MenuItemPayload, FirstShapeThatFitsWins) {
  const std::string untagged = "data did not match any variant of untagged enum MenuItemPayload";
  const struct {
    const char* json;
    std::string shape;
  } cases[] = {
      {R"([7, "Check"])", "ref 7 Check"},
      {R"({"item": "Copy"})", "Predefined"},
      {R"({"item": {"About": {"name": "X"}}, "text": "About it"})", "Predefined"},
      {R"({"text": "a", "checked": true})", "Check"},
      {R"({"text": "a", "icon": "Add", "accelerator": "Ctrl+I"})", "Icon"},
      {R"({"text": "a", "icon": [1, 2], "checked": false})", "Check"},
      {R"({"text": "s", "items": [{"text": "x"}, [3, "MenuItem"]]})", "Submenu"},
      {R"({"text": "a"})", "MenuItem"},
      {R"({"text": "a", "handler": "__CHANNEL__:4", "unknown": 1})", "MenuItem"},
      // A key of the wrong type rules a shape out; a later one may still fit.
      {R"({"text": "a", "checked": "yes"})", "MenuItem"},
      {R"({"text": "s", "items": [5]})", "MenuItem"},
      {R"({"item": "Nope", "text": "a"})", "MenuItem"},
      {"7", untagged},
      {R"([7, "Menus"])", untagged},
      {R"([7])", untagged},
      {R"({"text": 5})", untagged},
      {R"({"id": "x"})", untagged},
      {R"({"text": "a", "handler": "7"})", untagged},
      {R"({"text": "a", "enabled": null, "id": null})", "MenuItem"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(c.json), c.shape) << c.json;
}

TEST(MenuItemPayload, KeepsTheValuesOfTheShape) {
  auto payload = read_item_payload(
      Json::parse(R"({"id": "w", "text": "Wrap", "checked": true, "enabled": false, "handler": "__CHANNEL__:+9"})"));
  ASSERT_TRUE(payload.ok());
  const auto& item = std::get<ItemOptions>(payload->value);
  EXPECT_EQ(item.id, "w");
  EXPECT_EQ(item.text, "Wrap");
  EXPECT_TRUE(item.checked);
  EXPECT_FALSE(item.enabled);
  // The channel id after `__CHANNEL__:` may carry a plus sign, so `+9` reads as 9.
  EXPECT_EQ(item.handler, 9u);
}

TEST(NewOptions, EveryKeyOptionalAndTypesChecked) {
  // With no options object, every key takes its default: empty text, and enabled.
  auto plain = read_new_options(MenuKind::MenuItem, nullptr);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->text, "");
  EXPECT_TRUE(plain->enabled);

  auto items = Json::parse(R"({"items": [{"text": "a"}, 3]})");
  EXPECT_EQ(read_new_options(MenuKind::Menu, &items).error(),
            "data did not match any variant of untagged enum MenuItemPayload");
  auto icon = Json::parse(R"({"icon": {"rgba": []}})");
  EXPECT_EQ(read_new_options(MenuKind::Icon, &icon).error(),
            "data did not match any variant of untagged enum MenuIconValue");
  auto unknown = Json::parse(R"({"item": "Nope"})");
  // Only the first 47 characters are compared, so the test does not depend on the rest of the
  // variant list.
  EXPECT_EQ(read_new_options(MenuKind::Predefined, &unknown).error().substr(0, 47),
            "unknown variant `Nope`, expected one of `Separa");
  auto wrong = Json::parse(R"({"enabled": "no"})");
  EXPECT_FALSE(read_new_options(MenuKind::MenuItem, &wrong).ok());
}

TEST(Predefined, NamesLabelsAndTheAboutRecord) {
  // A predefined item is either a bare name or an object with a single key whose value holds its
  // options. The About record keeps its authors, and its default label is "About" followed by the
  // given name.
  auto about = read_predefined(Json::parse(R"({"About": {"name": "Tavro", "version": "1.0.3", "authors": ["A", "B"]}})"));
  ASSERT_TRUE(about.ok()) << about.error();
  EXPECT_EQ(about->which, Predefined::About);
  EXPECT_EQ(about->about.authors, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(default_label(*about), "About Tavro");

  EXPECT_EQ(read_predefined(Json::parse(R"({"Copy": null})")).value().which, Predefined::Copy);
  EXPECT_EQ(read_predefined(Json("SelectAll")).value().which, Predefined::SelectAll);
  EXPECT_EQ(default_label(read_predefined(Json("SelectAll")).value()), "Select All");
  EXPECT_EQ(default_accelerator(Predefined::Copy), "Ctrl+C");
  // These are refused: Copy with a non-null value, About authors given as a string instead of a
  // list, and an object naming two items.
  EXPECT_FALSE(read_predefined(Json::parse(R"({"Copy": 1})")).ok());
  EXPECT_FALSE(read_predefined(Json::parse(R"({"About": {"authors": "A"}})")).ok());
  EXPECT_FALSE(read_predefined(Json::parse(R"({"Copy": null, "Cut": null})")).ok());
}

TEST(MenuIcon, NativeNamesBeforeImagePaths) {
  // Native icon names are compared exactly. TrashFull maps to a theme icon name, while the
  // lower-case spelling falls through to an image path.
  auto native = read_menu_icon(Json("TrashFull"));
  ASSERT_TRUE(native.ok());
  EXPECT_EQ(std::get<NativeIcon>(*native).theme_name, "user-trash-full");
  // Any other text is the path of an image file.
  auto path = read_menu_icon(Json("trashfull"));
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(std::get<ImageFromPath>(std::get<ImageValue>(*path)).path, "trashfull");
  // A number is the rid of an image held in the resource table.
  auto rid = read_menu_icon(Json(12));
  ASSERT_TRUE(rid.ok());
  EXPECT_EQ(std::get<ImageFromRid>(std::get<ImageValue>(*rid)).rid, 12u);
  // An object without the rgba key fits no icon form.
  EXPECT_EQ(read_menu_icon(Json::parse(R"({"width": 1})")).error(),
            "data did not match any variant of untagged enum MenuIconValue");
}

}  // namespace
}  // namespace tavro::services::menu
