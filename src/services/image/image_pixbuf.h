#pragma once
// A page's picture as a toolkit pixbuf, for icons drawn or written by the program.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "services/image/page_image.h"
#include "support/gobject.h"
#include "support/result.h"

namespace tavro::services {

// Raw RGBA from the page is kept as given, so its length is checked here, before any pixel
// is read: exactly width × height × 4 bytes, both sides at least 1.
Status check_rgba_size(const PageImage& image);

// A copy of the pixels (the pixbuf owns them); fails as check_rgba_size does.
Result<GObj<GdkPixbuf>> page_image_pixbuf(const PageImage& image);

// `pixbuf` scaled down, keeping its shape, so neither side exceeds `max_side`; as it is
// when it already fits. Any thread: toolkit-free.
GObj<GdkPixbuf> fit_pixbuf(GObj<GdkPixbuf> pixbuf, int max_side);

// The same for a page's picture, checked as page_image_pixbuf does. Not for the main
// thread.
Result<PageImage> fit_page_image(const PageImage& image, uint32_t max_side);

// Largest sides kept for each use: drawn at a few dozen pixels at most, so a larger
// picture only costs the main thread time each time it is drawn or sent.
inline constexpr int kMenuIconSide = 64;
inline constexpr int kTrayIconSide = 256;
inline constexpr uint32_t kWindowIconSide = 512;

}  // namespace tavro::services
