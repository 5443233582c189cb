/*
 * Builds shortcuts, their ids and display text, and maps their modifier bits onto the X server's
 * modifier mask.
 */
#include "services/global_shortcut/shortcut.h"

namespace tavro::services::global_shortcut {

Shortcut make_shortcut(uint32_t modifiers, Key key) {
  // Meta is folded into Super here, so both spell the same shortcut and the same id.
  if (modifiers & kMeta) modifiers = (modifiers & ~kMeta) | kSuper;
  return Shortcut{modifiers, key};
}

// For Control+Shift+Space this is (0x208 << 16) | 62, which is 0x208003E.
uint32_t Shortcut::id() const { return (modifiers << 16) | key.index; }

std::string Shortcut::text() const {
  std::string out;
  for (auto [bit, name] : {std::pair{kSuper, "Super"}, {kControl, "Control"}, {kAlt, "Alt"}, {kShift, "Shift"}})
    if (modifiers & bit) out.append(name).append("+");
  return out.append(key.name);
}

uint16_t x_modifier_mask(uint32_t modifiers) {
  uint16_t mask = 0;
  if (modifiers & kShift) mask |= 0x01;
  if (modifiers & kControl) mask |= 0x04;
  if (modifiers & kAlt) mask |= 0x08;
  // Meta maps to Super here too, in case a Shortcut was built without make_shortcut.
  if (modifiers & (kSuper | kMeta)) mask |= 0x40;
  return mask;
}

}  // namespace tavro::services::global_shortcut
