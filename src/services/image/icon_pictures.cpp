/*
 * Loads icon pictures on a worker and shares them with the main thread through a per-thread
 * pointer. That pointer is set and restored by the UsePreparedIcons guard.
 */
#include "services/image/icon_pictures.h"

#include "services/image/image_pixbuf.h"
#include "support/thread_role.h"

namespace tavro::services {

namespace {
// Per thread, so installing icons for one call does not affect calls running on other threads.
thread_local const PreparedIcons* current = nullptr;
}

Result<GObj<GdkPixbuf>> load_icon_picture(ImageValue value, const runtime::PageResourceTable& table, int max_side) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  auto image = load_image_value(std::move(value), table);
  if (!image) return fail(image.error());
  auto pixbuf = page_image_pixbuf(**image);
  if (!pixbuf) return fail(pixbuf.error());
  return fit_pixbuf(std::move(*pixbuf), max_side);
}

void PreparedIcons::prepare(const runtime::PageResourceTable& table, int max_side) {
  // Replaces each "not prepared" placeholder left by collect with the load's picture or its
  // failure.
  for (auto& [value, picture] : icons_) picture = load_icon_picture(value, table, max_side);
}

const Result<GObj<GdkPixbuf>>* PreparedIcons::find(const ImageValue& value) const {
  auto it = icons_.find(value);
  return it == icons_.end() ? nullptr : &it->second;
}

// The previous pointer is kept and put back on destruction, so nested guards unwind correctly.
UsePreparedIcons::UsePreparedIcons(const PreparedIcons* icons) : previous_(current) { current = icons; }

UsePreparedIcons::~UsePreparedIcons() { current = previous_; }

const PreparedIcons* prepared_icons() { return current; }

}  // namespace tavro::services
