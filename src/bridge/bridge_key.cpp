/*
 * Creates and checks the per-process bridge key: 16 system-random bytes are Z85-encoded into 20
 * characters, and a presented key is compared without an early exit.
 */
#include "bridge/bridge_key.h"

#include <array>

#include "support/random.h"

namespace tavro::bridge {

namespace {

constexpr char kZ85Alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

bool BridgeKey::matches(std::string_view presented) const {
  if (presented.size() != text_.size()) return false;
  unsigned char diff = 0;
  // Every byte is visited and the differences are OR-ed together, so the time depends only on the
  // length, not on where the first mismatch falls.
  for (size_t i = 0; i < text_.size(); ++i) diff |= uint8_t(text_[i]) ^ uint8_t(presented[i]);
  return diff == 0;
}

std::string z85_encode(std::span<const uint8_t> data) {
  std::string out;
  out.reserve(data.size() / 4 * 5);
  // Bytes past the last full group of four are not encoded.
  for (size_t i = 0; i + 4 <= data.size(); i += 4) {
    uint32_t value = uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 |
                     uint32_t(data[i + 2]) << 8 | uint32_t(data[i + 3]);
    char group[5];
    // Base-85 digits are filled from the right, most significant first; a value of 85 gives
    // "00010".
    for (int k = 4; k >= 0; --k) {
      group[k] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<BridgeKey> make_bridge_key() {
  std::array<uint8_t, 16> bytes{};
  Status status = support::system_random(bytes);
  if (!status) return fail(status.error());
  return BridgeKey(z85_encode(bytes));
}

}  // namespace tavro::bridge
