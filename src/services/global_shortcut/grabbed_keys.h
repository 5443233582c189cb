#pragma once
// What the key-grab thread has grabbed, keyed by X keycode, and how key events match it.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "services/global_shortcut/shortcut.h"

namespace tavro::services::global_shortcut {

struct ShortcutEvent {
  uint32_t id;
  ShortcutState state;
  bool operator==(const ShortcutEvent&) const = default;
};

class GrabbedKeys {
 public:
  bool holds(uint8_t keycode, uint16_t mask) const;
  void add(uint8_t keycode, uint32_t id, uint16_t mask);

  // A press fires each grab of the key whose mask equals the relevant part of `state`, once
  // until its release: a held key repeats presses only.
  std::vector<ShortcutEvent> press(uint8_t keycode, uint16_t state);
  // A release ends every pressed grab of the key, whatever modifiers are still down.
  std::vector<ShortcutEvent> release(uint8_t keycode);

 private:
  struct Grab {
    uint32_t id;
    uint16_t mask;
    bool pressed = false;
  };
  std::map<uint8_t, std::vector<Grab>> grabs_;
};

// The first keycode whose row of a keyboard mapping holds `keysym` in any column.
std::optional<uint8_t> find_keycode(std::span<const uint32_t> keysyms, uint8_t min_keycode,
                                    uint8_t keysyms_per_keycode, uint32_t keysym);

}  // namespace tavro::services::global_shortcut
