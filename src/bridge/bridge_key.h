#pragma once
// The per-process key that every page command must carry. Made once at start-up from the
// system random source and written only into the transport script's private scope.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavro::bridge {

class BridgeKey {
 public:
  explicit BridgeKey(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  // Byte-for-byte, in time that does not depend on where the texts differ.
  bool matches(std::string_view presented) const;

 private:
  std::string text_;
};

// Z85 of data whose length is a multiple of 4 (most significant byte first).
std::string z85_encode(std::span<const uint8_t> data);

// 16 random bytes from getrandom (or /dev/urandom), Z85-encoded: 20 characters.
Result<BridgeKey> make_bridge_key();

}  // namespace tavro::bridge
