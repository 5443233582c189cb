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

}  // namespace tavro::services
