#pragma once
// Bytes from the operating system's random source.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "support/result.h"

namespace tavro::support {

// One read from a random source: bytes read, or -1 with errno set.
using RandomRead = std::function<ssize_t(uint8_t* buffer, size_t length)>;

// Fills `out`, continuing short reads and retrying interrupted calls. When `primary`
// fails with ENOSYS (no getrandom), `fallback` is used instead.
Status fill_random(std::span<uint8_t> out, const RandomRead& primary, const RandomRead& fallback);

// getrandom, or /dev/urandom where the call does not exist.
Status system_random(std::span<uint8_t> out);

}  // namespace tavro::support
