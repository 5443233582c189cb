/*
 * Tracks which keycodes this client has grabbed and under which modifier masks, and turns raw key
 * presses and releases into Pressed and Released events by shortcut id. Each grab keeps a pressed
 * flag, so a press fires a grab only once until a release clears it. find_keycode maps a keysym to
 * the keycode that carries it in the server's keyboard mapping.
 */
#include "services/global_shortcut/grabbed_keys.h"

#include <algorithm>

namespace tavro::services::global_shortcut {

bool GrabbedKeys::holds(uint8_t keycode, uint16_t mask) const {
  auto it = grabs_.find(keycode);
  return it != grabs_.end() &&
         std::any_of(it->second.begin(), it->second.end(), [mask](const Grab& g) { return g.mask == mask; });
}

void GrabbedKeys::add(uint8_t keycode, uint32_t id, uint16_t mask) { grabs_[keycode].push_back({id, mask}); }

std::vector<ShortcutEvent> GrabbedKeys::press(uint8_t keycode, uint16_t state) {
  std::vector<ShortcutEvent> fired;
  auto it = grabs_.find(keycode);
  if (it == grabs_.end()) return fired;
  for (Grab& grab : it->second) {
    // Only Shift, Control, Alt and Super bits of the event state count, so CapsLock or NumLock
    // being on still matches; a grab already pressed is skipped, which absorbs auto-repeat
    // presses.
    if (grab.mask != (state & kRelevantModifiers) || grab.pressed) continue;
    grab.pressed = true;
    fired.push_back({grab.id, ShortcutState::Pressed});
  }
  return fired;
}

std::vector<ShortcutEvent> GrabbedKeys::release(uint8_t keycode) {
  std::vector<ShortcutEvent> fired;
  auto it = grabs_.find(keycode);
  if (it == grabs_.end()) return fired;
  for (Grab& grab : it->second) {
    if (!grab.pressed) continue;
    grab.pressed = false;
    fired.push_back({grab.id, ShortcutState::Released});
  }
  return fired;
}

std::optional<uint8_t> find_keycode(std::span<const uint32_t> keysyms, uint8_t min_keycode,
                                    uint8_t keysyms_per_keycode, uint32_t keysym) {
  if (keysyms_per_keycode == 0) return std::nullopt;
  // Rows are keysyms_per_keycode wide and row n stands for keycode min_keycode + n. For example,
  // with min_keycode 8, two columns per row and the keysym at index 5, the match is row 2, which
  // gives keycode 10. A trailing partial row is never read.
  for (size_t row = 0; (row + 1) * keysyms_per_keycode <= keysyms.size(); ++row) {
    auto columns = keysyms.subspan(row * keysyms_per_keycode, keysyms_per_keycode);
    if (std::find(columns.begin(), columns.end(), keysym) != columns.end() && min_keycode + row <= 255)
      return uint8_t(min_keycode + row);
  }
  return std::nullopt;
}

}  // namespace tavro::services::global_shortcut
