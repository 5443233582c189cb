#pragma once
// A key combination: a modifier set and one key, and what the X server calls them.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::services::global_shortcut {

// Modifier bits of a shortcut.
inline constexpr uint32_t kAlt = 0x1;
inline constexpr uint32_t kControl = 0x8;
inline constexpr uint32_t kMeta = 0x40;  // stored as Super
inline constexpr uint32_t kShift = 0x200;
inline constexpr uint32_t kSuper = 0x2000;

struct Key {
  std::string_view name;
  uint16_t index;   // tells keys apart inside shortcut ids
  uint32_t keysym;  // 0: no keysym, cannot be grabbed
};

inline constexpr Key kSpaceKey{"Space", 62, 0x0020};

struct Shortcut {
  uint32_t modifiers;
  Key key;

  // Modifier bits above, the key's index below.
  uint32_t id() const;
  // "Control+Shift+Space".
  std::string text() const;
};

Shortcut make_shortcut(uint32_t modifiers, Key key);

// Ctrl+Shift+Space: hides the window `main` or brings it forward.
inline constexpr Shortcut kWindowToggleShortcut{kControl | kShift, kSpaceKey};

// ShiftMask, ControlMask, Mod1Mask (Alt) and Mod4Mask (Super).
uint16_t x_modifier_mask(uint32_t modifiers);
// Lock (CapsLock) and Mod2 (NumLock) and the rest do not count when a key event is matched.
inline constexpr uint16_t kRelevantModifiers = 0x4D;
inline constexpr uint16_t kNumLockMask = 0x10;
inline constexpr uint16_t kCapsLockMask = 0x02;

enum class ShortcutState { Pressed, Released };

}  // namespace tavro::services::global_shortcut
