// The menu commands as the dispatcher hands them over: answers, references added to the
// calling web view's table, and the failure texts pages rely on.
#include "services/menu/menu_service.h"

#include <gtest/gtest.h>

#include "menu_calls.h"
#include "bridge/page_channel.h"
#include "runtime/main_thread.h"
#include "runtime/resource_table.h"
#include "services/image/page_image.h"
#include "services/menu/menu_channels.h"
#include "services/menu/menu_node.h"

namespace tavro::services {
namespace {

using testing::answer_of;
using testing::answered_json;
using testing::MenuCalls;
using testing::rejected_with;

// made answers the new item's reference with its rid first and its id second. An item given no id
// gets a generated one, and a given id is kept. The Submenu reads its child payloads in order, so
// items answers three references, each as rid, id and kind.
TEST(MenuService, NewItemsAndWhatTheMenuHolds) {
  MenuCalls f;
  Json item = f.made("MenuItem", Json{{"text", "Open"}});
  ASSERT_TRUE(item.is_array());
  EXPECT_FALSE(item[1].get<std::string>().empty());  // generated
  Json menu = f.made("Submenu", Json::parse(R"({"id": "more", "text": "More", "items": [
      {"item": "Copy"}, {"text": "Plain", "id": "p"}, {"text": "Ticked", "checked": true}]})"));
  EXPECT_EQ(menu[1], "more");
  Json rid_kind = {{"rid", menu[0]}, {"kind", "Submenu"}};

  Json items = answer_of(f.call("items", rid_kind));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0][2], "Predefined");
  EXPECT_EQ(items[1][1], "p");
  EXPECT_EQ(items[2][2], "Check");
  // Each reference is a new entry of the table, usable at once.
  EXPECT_TRUE(answered_json(f.call("is_checked", Json{{"rid", items[2][0]}}), true));
  EXPECT_TRUE(answered_json(f.call("text", Json{{"rid", items[0][0]}, {"kind", "Predefined"}}), "Copy"));

  Json got = answer_of(f.call("get", Json{{"rid", menu[0]}, {"kind", "Submenu"}, {"id", "p"}}));
  EXPECT_EQ(got[1], "p");
  EXPECT_TRUE(answered_json(f.call("get", Json{{"rid", menu[0]}, {"kind", "Submenu"}, {"id", "x"}}), nullptr));
  // Position 3 is past the end of a three-item submenu, and the call answers null rather than
  // failing.
  EXPECT_TRUE(answered_json(f.call("remove_at", Json{{"rid", menu[0]}, {"kind", "Submenu"}, {"position", 3}}), nullptr));
  // remove_at answers the removed item's reference. That reference stays usable and is inserted
  // back at position 0, which makes it the first item.
  Json removed = answer_of(f.call("remove_at", Json{{"rid", menu[0]}, {"kind", "Submenu"}, {"position", 1}}));
  EXPECT_EQ(removed[1], "p");
  EXPECT_TRUE(answered_json(f.call("insert", Json{{"rid", menu[0]}, {"kind", "Submenu"}, {"position", 0},
                                                  {"items", Json::array({Json::array({removed[0], "MenuItem"})})}}),
                            nullptr));
  Json first = answer_of(f.call("items", rid_kind))[0];
  EXPECT_EQ(first[1], "p");
  // A fresh Menu with nothing appended lists as an empty array, not as null.
  EXPECT_TRUE(answered_json(f.call("items", Json{{"rid", f.made("Menu", Json::object())[0]}, {"kind", "Menu"}}),
                            Json::array()));
}

TEST(MenuService, ChangesAnItemAndReadsItBack) {
  MenuCalls f;
  Json item = f.made("Icon", Json{{"text", "Star"}, {"icon", "Add"}, {"accelerator", "Ctrl+S"}});
  Json target = {{"rid", item[0]}, {"kind", "Icon"}};
  // Copies the target and sets one key, so each setter below addresses the same Icon item.
  auto with = [&](const char* key, Json value) {
    Json body = target;
    body[key] = std::move(value);
    return body;
  };
  EXPECT_TRUE(answered_json(f.call("set_text", with("text", "Starred")), nullptr));
  EXPECT_TRUE(answered_json(f.call("text", target), "Starred"));
  EXPECT_TRUE(answered_json(f.call("set_enabled", with("enabled", false)), nullptr));
  EXPECT_TRUE(answered_json(f.call("is_enabled", target), false));
  // A null accelerator clears it, as a null icon does two calls later.
  EXPECT_TRUE(answered_json(f.call("set_accelerator", with("accelerator", nullptr)), nullptr));
  EXPECT_TRUE(answered_json(f.call("set_icon", with("icon", Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}})),
                            nullptr));
  EXPECT_TRUE(answered_json(f.call("set_icon", with("icon", nullptr)), nullptr));

  Json check = f.made("Check", Json{{"text", "Wrap"}});
  // Check commands take the rid alone, without a kind. A new Check starts unchecked.
  EXPECT_TRUE(answered_json(f.call("is_checked", Json{{"rid", check[0]}}), false));
  EXPECT_TRUE(answered_json(f.call("set_checked", Json{{"rid", check[0]}, {"checked", true}}), nullptr));
  EXPECT_TRUE(answered_json(f.call("is_checked", Json{{"rid", check[0]}}), true));
}

TEST(MenuService, FailureTexts) {
  MenuCalls f;
  Json plain = f.made("MenuItem", Json{{"text", "Open"}});
  Json sub = f.made("Submenu", Json{{"text", "More"}});
  Json menu = f.made("Menu", Json::object());
  Json predefined = f.made("Predefined", Json{{"item", "Copy"}});
  // A resource asked for under a kind it does not have, such as a plain MenuItem's rid used as a
  // Check, is reported as an invalid resource id rather than a wrong kind.
  const std::string invalid_plain = "The resource id " + std::to_string(plain[0].get<uint32_t>()) + " is invalid.";
  // A kind the command cannot use gives "Unexpected menu kind". Refusals by the menu itself carry
  // a "menu error:" prefix, and argument read failures name the argument and the command.
  // Appending a submenu into itself is a cycle, and a Menu is never accepted as a child.
  const struct {
    const char* command;
    Json body;
    std::string error;
  } cases[] = {
      {"set_accelerator", {{"rid", sub[0]}, {"kind", "Submenu"}, {"accelerator", "Ctrl+K"}}, "Unexpected menu kind"},
      {"set_accelerator", {{"rid", plain[0]}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+Nope"}},
       "menu error: unknown key `Nope` in the accelerator `Ctrl+Nope`"},
      {"set_checked", {{"rid", plain[0]}, {"checked", true}}, invalid_plain},
      {"text", {{"rid", plain[0]}, {"kind", "Check"}}, invalid_plain},
      {"text", {{"rid", menu[0]}, {"kind", "Menu"}}, "Unexpected menu kind"},
      {"is_enabled", {{"rid", predefined[0]}, {"kind", "Predefined"}}, "Unexpected menu kind"},
      {"set_icon", {{"rid", plain[0]}, {"kind", "MenuItem"}, {"icon", "Add"}}, "Unexpected menu kind"},
      {"append", {{"rid", plain[0]}, {"kind", "MenuItem"}, {"items", Json::array()}}, "Unexpected menu kind"},
      {"append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", Json::array({Json::array({sub[0], "Submenu"})})}},
       "menu error: Adding this submenu would create a cycle; a submenu cannot contain itself"},
      {"append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", Json::array({7})}},
       "invalid args `items` for command `append`: data did not match any variant of untagged enum MenuItemPayload"},
      {"append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", Json::array({Json::array({menu[0], "Menu"})})}},
       "Unexpected menu kind"},
      {"remove", {{"rid", sub[0]}, {"kind", "Submenu"}, {"item", Json::array({plain[0], "MenuItem"})}},
       "menu error: This menu item is not a child of this `Menu` or `Submenu`"},
      {"new", {{"kind", "Predefined"}}, "the `item` option is required for a `Predefined` menu item"},
      {"new", {{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}}}}},
       "failed to process image: 3 bytes of RGBA data for an image of 1x1, which needs 4"},
      {"new", {{"kind", "MenuItem"}, {"handler", "7"}},
       "invalid channel value `7`, expected a string in the `__CHANNEL__:ID` format"},
      {"set_as_windows_menu_for_nsapp", {{"rid", plain[0]}}, invalid_plain},
  };
  // rejected_with checks both that the call was refused and its exact text. The command and body
  // are printed when a case fails.
  for (const auto& c : cases) EXPECT_TRUE(rejected_with(f.call(c.command, c.body), c.error)) << c.command << " " << c.body;
  // The refusals left the menus as they were.
  EXPECT_TRUE(answered_json(f.call("items", Json{{"rid", sub[0]}, {"kind", "Submenu"}}), Json::array()));
  // The help-menu command accepts a Submenu and answers null.
  EXPECT_TRUE(answered_json(f.call("set_as_help_menu_for_nsapp", Json{{"rid", sub[0]}}), nullptr));
  // An unknown command is reported as not handled, not answered with a refusal.
  EXPECT_FALSE(f.call("frobnicate", Json::object()).handled);
}

TEST(MenuService, DefaultMenu) {
  MenuCalls f;
  // create_default answers a Menu with three submenus: Edit, Window and Help. Window and Help
  // carry the reserved ids checked below.
  Json menu = answer_of(f.call("create_default", Json::object()));
  Json subs = answer_of(f.call("items", Json{{"rid", menu[0]}, {"kind", "Menu"}}));
  ASSERT_EQ(subs.size(), 3u);
  std::vector<std::string> texts, kinds;
  for (const Json& s : subs) texts.push_back(answer_of(f.call("text", Json{{"rid", s[0]}, {"kind", "Submenu"}})));
  EXPECT_EQ(texts, (std::vector<std::string>{"Edit", "Window", "Help"}));
  EXPECT_EQ(subs[1][1], "__bridge_window_menu__");
  EXPECT_EQ(subs[2][1], "__bridge_help_menu__");
  // Reads each child of a submenu as a Predefined item. A separator reads as empty text, which is
  // why "" sits among the Edit labels.
  auto labels = [&](const Json& sub) {
    std::vector<std::string> out;
    for (const Json& i : answer_of(f.call("items", Json{{"rid", sub[0]}, {"kind", "Submenu"}})))
      out.push_back(answer_of(f.call("text", Json{{"rid", i[0]}, {"kind", "Predefined"}})));
    return out;
  };
  EXPECT_EQ(labels(subs[0]), (std::vector<std::string>{"Undo", "Redo", "", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(labels(subs[1]), (std::vector<std::string>{"Minimize", "Maximize", "Close Window"}));
  EXPECT_EQ(labels(subs[2]), (std::vector<std::string>{"About Tavro"}));
}

// The test's thread stands for the main thread: a picture read, decoded or scaled there
// stops the process (thread checks), so every icon below must arrive made on a worker.
TEST(MenuService, IconsOfEveryFormAreMadeOffTheMainThread) {
  runtime::init_main_thread();
  MenuCalls f;
  auto table = runtime::webview_resources(f.app, *f.view);
  // A 300x30 image of bytes valued 9, held in the web view's table. As an icon it shows at 64x6:
  // the width is brought to 64, and the height 30·64/300 = 6.4 ends at 6.
  auto held = table->add(std::make_shared<PageImage>(PageImage{std::vector<uint8_t>(300 * 30 * 4, 9), 300, 30}));
  auto png = read_whole_file(TAVRO_SOURCE_DIR "/tests/fixtures/image/rgba.png");
  ASSERT_TRUE(png.ok());
  // The PNG's bytes as a JSON array of numbers, one of the forms an icon may take.
  const Json bytes = std::vector<uint8_t>(png->begin(), png->end());
  Json huge = bytes;
  // PNG keeps the width at bytes 16 to 19 and the height at bytes 20 to 23, big-endian. Each step
  // writes one byte of 12000 into both, so the header declares 12000x12000 while the pixel data
  // stays that of the small image.
  for (int k = 0; k < 4; ++k) huge[16 + k] = huge[20 + k] = (12000 >> (8 * (3 - k))) & 0xff;
  // The shown size of an item's picture, looked up through a fresh reference.
  auto icon_size = [&](const Json& ref) -> std::pair<int, int> {
    // Gives -1,-1 when the rid is missing or holds another type. Gives 0,0 when the item's icon is
    // not a pixbuf.
    auto node = table->get<menu::MenuNode>(ref[0].get<runtime::ResourceId>());
    if (!node) return {-1, -1};
    auto* picture = std::get_if<GObj<GdkPixbuf>>(&(*node)->icon());
    if (!picture) return {0, 0};
    return {gdk_pixbuf_get_width(picture->get()), gdk_pixbuf_get_height(picture->get())};
  };

  Json from_bytes = f.made("Icon", Json{{"text", "b"}, {"icon", bytes}});
  // The 3x2 fixture is narrower than 64 and keeps its size.
  EXPECT_EQ(icon_size(from_bytes), std::make_pair(3, 2));
  Json from_id = f.made("Icon", Json{{"text", "r"}, {"icon", held}});
  EXPECT_EQ(icon_size(from_id), std::make_pair(64, 6));
  // Text that is not a native icon name is a file path. The RGB fixture also comes out at 3x2.
  Json from_file = f.made("Icon", Json{{"text", "p"}, {"icon", TAVRO_SOURCE_DIR "/tests/fixtures/image/rgb.png"}});
  EXPECT_EQ(icon_size(from_file), std::make_pair(3, 2));
  // 128x1 pixels shrink to 64x1, so a Submenu's own icon is limited the same way.
  Json wide = {{"rgba", Json(std::vector<uint8_t>(128 * 4, 1))}, {"width", 128}, {"height", 1}};
  Json items = Json::array({Json{{"text", "i"}, {"icon", bytes}, {"checked", false}}, Json{{"text", "n"}, {"icon", held}}});
  Json sub = f.made("Submenu", Json{{"text", "s"}, {"icon", wide}, {"items", items}});
  EXPECT_EQ(icon_size(sub), std::make_pair(64, 1));
  // The first child has checked, so it reads as a Check. Only the second child is an Icon, and it
  // shows the held image at 64x6.
  Json children = answer_of(f.call("items", Json{{"rid", sub[0]}, {"kind", "Submenu"}}));
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1][2], "Icon");
  EXPECT_EQ(icon_size(children[1]), std::make_pair(64, 6));
  // A Predefined About item takes its icon from inside the About record.
  Json about = f.made("Predefined", Json{{"item", Json{{"About", Json{{"icon", held}}}}}});
  EXPECT_EQ(icon_size(about), std::make_pair(64, 6));

  Json target = {{"rid", from_bytes[0]}, {"kind", "Icon"}};
  Json change = target;
  change["icon"] = held;
  // set_icon replaces the 3x2 picture with the held image, which now shows at 64x6.
  EXPECT_TRUE(answered_json(f.call("set_icon", change), nullptr));
  EXPECT_EQ(icon_size(from_bytes), std::make_pair(64, 6));
  Json appended = Json{{"rid", sub[0]}, {"kind", "Submenu"}, {"items", Json::array({Json{{"text", "a"}, {"icon", bytes}}})}};
  EXPECT_TRUE(answered_json(f.call("append", appended), nullptr));

  // 12000 × 12000 = 144,000,000 pixels is over the 4194304 limit. The image is refused on its
  // declared size, both when an item is created and when one is changed.
  const std::string declared =
      "failed to process image: the image declares 12000x12000 pixels, more than the 4194304 a picture may have";
  EXPECT_TRUE(rejected_with(f.call("new", Json{{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", huge}}}}), declared));
  change["icon"] = huge;
  EXPECT_TRUE(rejected_with(f.call("set_icon", change), declared));
  EXPECT_EQ(icon_size(from_bytes), std::make_pair(64, 6));  // the refusal left the icon as it was
}

// A channel whose scripts are recorded instead of run in a page.
std::shared_ptr<bridge::PageChannel> recording_channel(bridge::CallbackId id, std::vector<std::string>& scripts) {
  // The peer is labelled "main", the label that deliver is checked against. It records each script
  // instead of running it and always reports the page as current.
  bridge::ChannelPeer peer;
  peer.label = "main";
  peer.hand_over = [&scripts](const std::string& script) {
    scripts.push_back(script);
    return Status{};
  };
  peer.still_current = [] { return true; };
  return std::make_shared<bridge::PageChannel>(id, std::move(peer));
}

TEST(MenuChannelMap, DeliversOnlyToThePageThatMadeTheItem) {
  std::vector<std::string> scripts;
  menu::MenuChannelMap map;
  auto channel = recording_channel(5, scripts);
  // put ties an item id to a channel and to the label of the web view that made the item. deliver
  // needs both to match.
  map.put("save", channel, "main");
  // Another web view's item with the same id is not heard here.
  EXPECT_FALSE(map.deliver("save", "other"));
  EXPECT_FALSE(map.deliver("unknown", "main"));
  EXPECT_TRUE(scripts.empty());
  EXPECT_TRUE(map.deliver("save", "main"));
  ASSERT_EQ(scripts.size(), 1u);
  // The first delivery reaches callback 5 as message "save" with index 0.
  EXPECT_NE(scripts[0].find("runCallback(5, { message: \"save\", index: 0 })"), std::string::npos) << scripts[0];

  // The item's channel ends with the item; the map does not keep it alive.
  channel.reset();
  // Dropping the last reference sends one more script: an end marker carrying the next index, 1.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[1].find("{ end: true, index: 1 }"), std::string::npos) << scripts[1];
  EXPECT_FALSE(map.deliver("save", "main"));
}

}  // namespace
}  // namespace tavro::services
