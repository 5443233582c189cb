/*
 * Checks shortcut ids, X modifier masks and names, the press and release bookkeeping of grabbed
 * keys, and the keycode lookup from a keysym table.
 */
#include "services/global_shortcut/grabbed_keys.h"

#include <gtest/gtest.h>

namespace tavro::services::global_shortcut {
namespace {

// An id is the stored modifiers shifted left 16 bits, with 62 for kSpaceKey in the low bits, so
// 0x0208003E holds modifiers 0x0208. Meta is stored as Super and maps to the same 0x40 bit, and
// Shift with Control gives mask 0x05.
TEST(Shortcut, IdsMasksAndText) {
  EXPECT_EQ(kWindowToggleShortcut.id(), 0x0208003Eu);
  EXPECT_EQ(kWindowToggleShortcut.id(), 34078782u);
  EXPECT_EQ(x_modifier_mask(kWindowToggleShortcut.modifiers), 0x05);
  EXPECT_EQ(kWindowToggleShortcut.text(), "Control+Shift+Space");

  const struct {
    uint32_t given, stored;
    uint16_t mask;
  } cases[] = {
      {kAlt, kAlt, 0x08},
      {kSuper, kSuper, 0x40},
      {kMeta, kSuper, 0x40},
      {kMeta | kSuper | kShift, kSuper | kShift, 0x41},
      {kControl | kShift | kAlt, kControl | kShift | kAlt, 0x0D},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    Shortcut s = make_shortcut(c.given, kSpaceKey);
    EXPECT_EQ(s.modifiers, c.stored) << c.given;
    EXPECT_EQ(x_modifier_mask(s.modifiers), c.mask) << c.given;
    EXPECT_EQ(s.id(), (c.stored << 16) | 62u) << c.given;
  }
}

constexpr uint8_t kSpace = 65, kOther = 66;
constexpr uint32_t kId = 0x0208003E;

// A grab fires Pressed once per hold and Released once. The match uses the grab's mask after the
// CapsLock 0x02, NumLock 0x10 and pointer button bits are ignored, so an extra Alt or a missing
// Shift fires nothing. Release takes no state, so letting Control go first still releases.
TEST(GrabbedKeys, PressesAndReleasesInOrder) {
  using S = ShortcutState;
  struct Step {
    const char* what;
    bool press;
    uint8_t keycode;
    uint16_t state;
    std::vector<ShortcutEvent> fired;
  } steps[] = {
      {"ctrl+shift+space", true, kSpace, 0x05, {{kId, S::Pressed}}},
      {"held: repeated press", true, kSpace, 0x05, {}},
      {"held with CapsLock now on", true, kSpace, 0x07, {}},
      {"release", false, kSpace, 0x05, {{kId, S::Released}}},
      {"second release", false, kSpace, 0x05, {}},
      {"with CapsLock", true, kSpace, 0x05 | 0x02, {{kId, S::Pressed}}},
      {"Control let go first", false, kSpace, 0x01, {{kId, S::Released}}},
      {"with NumLock", true, kSpace, 0x05 | 0x10, {{kId, S::Pressed}}},
      {"release", false, kSpace, 0x15, {{kId, S::Released}}},
      {"with both locks and a pointer button", true, kSpace, 0x05 | 0x12 | 0x100, {{kId, S::Pressed}}},
      {"release", false, kSpace, 0, {{kId, S::Released}}},
      {"with Alt too", true, kSpace, 0x0D, {}},
      {"without Shift", true, kSpace, 0x04, {}},
      {"another key", true, kOther, 0x05, {}},
      {"another key's release", false, kOther, 0x05, {}},
  };
  GrabbedKeys keys;
  keys.add(kSpace, kId, 0x05);
  for (const auto& s : steps)
    EXPECT_EQ(s.press ? keys.press(s.keycode, s.state) : keys.release(s.keycode), s.fired) << s.what;
}

// Two grabs of one key are told apart by mask, and a press fires only the grab whose mask matches.
// One release ends both held grabs, with id 1 listed first although it was pressed second.
TEST(GrabbedKeys, TwoGrabsOfOneKeyFireByTheirOwnMasks) {
  GrabbedKeys keys;
  keys.add(kSpace, 1, 0x05);
  keys.add(kSpace, 2, 0x0D);
  EXPECT_TRUE(keys.holds(kSpace, 0x05));
  EXPECT_FALSE(keys.holds(kSpace, 0x04));
  EXPECT_FALSE(keys.holds(kOther, 0x05));
  EXPECT_EQ(keys.press(kSpace, 0x0D), (std::vector<ShortcutEvent>{{2, ShortcutState::Pressed}}));
  EXPECT_EQ(keys.press(kSpace, 0x05), (std::vector<ShortcutEvent>{{1, ShortcutState::Pressed}}));
  EXPECT_EQ(keys.release(kSpace),
            (std::vector<ShortcutEvent>{{1, ShortcutState::Released}, {2, ShortcutState::Released}}));
}

// Rows start at keycode 8, three keysyms each, and the first row holding the keysym in any column
// wins, so 0x20 gives 9 and not 10. A width of zero finds nothing.
TEST(FindKeycode, FirstRowHoldingTheKeysymInAnyColumn) {
  // Three keysyms per keycode, keycodes 8 to 11.
  const uint32_t mapping[] = {0x61, 0x41, 0,  //
                              0x20, 0,    0,  //
                              0,    0,    0x20,
                              0x62, 0x42, 0};
  EXPECT_EQ(find_keycode(mapping, 8, 3, 0x41), 8);
  EXPECT_EQ(find_keycode(mapping, 8, 3, 0x20), 9);
  EXPECT_EQ(find_keycode(mapping, 8, 3, 0x42), 11);
  EXPECT_EQ(find_keycode(mapping, 8, 3, 0xffe1), std::nullopt);
  EXPECT_EQ(find_keycode(mapping, 8, 0, 0x20), std::nullopt);
  // A short last row is not read past its end.
  EXPECT_EQ(find_keycode(std::span(mapping).first(10), 8, 3, 0x62), std::nullopt);
}

}  // namespace
}  // namespace tavro::services::global_shortcut
