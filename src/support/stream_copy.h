#pragma once
// Copying into a large buffer that is written once and not read again soon: the stores
// bypass the cache, so the destination is never read from memory first and the cache
// keeps what is in use.
#include <cstddef>
#include <cstdint>

namespace tavro::support {

// As memcpy; the bytes are visible to other threads once it returns.
void copy_streaming(uint8_t* dest, const uint8_t* src, size_t size);

}  // namespace tavro::support
