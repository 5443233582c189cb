#pragma once
// Whether raw RGBA bytes from the page make a picture of the size it names.
#include <cstddef>
#include <cstdint>

#include "support/result.h"

namespace tavro::services {

// The bytes must be exactly width * height * 4, the size not zero and small enough for
// the toolkit's pixel buffers; the failure is an image failure text for the page.
Status check_icon_pixels(size_t byte_count, uint32_t width, uint32_t height);

}  // namespace tavro::services
