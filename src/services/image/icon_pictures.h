#pragma once
// Icons that commands take as image values, made ready on a worker (read, decoded or looked
// up, then scaled), so the main thread gets finished pictures to hand to the toolkit.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>

#include "runtime/resource_table.h"
#include "services/image/image_value.h"
#include "support/gobject.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::services {

// The picture `value` stands for, no side longer than `max_side`; fails as
// load_image_value and page_image_pixbuf do. Not for the main thread.
Result<GObj<GdkPixbuf>> load_icon_picture(ImageValue value, const runtime::PageResourceTable& table, int max_side);

// The icons one call gives, made before the call runs on the main thread, which then
// finds them here by the value the call gave.
class PreparedIcons {
 public:
  // Every value under an "icon" key, at any depth of `body`, that reads as an image value
  // and that `wanted` (given the JSON value) keeps.
  template <class Wanted>
  static PreparedIcons collect(const Json& body, Wanted&& wanted) {
    PreparedIcons out;
    out.walk(body, wanted);
    return out;
  }
  bool empty() const { return icons_.empty(); }

  // On a worker: loads each icon, keeping failures for the call to report.
  void prepare(const runtime::PageResourceTable& table, int max_side);

  // The picture made for `value`, or null when the call did not give it.
  const Result<GObj<GdkPixbuf>>* find(const ImageValue& value) const;

 private:
  template <class Wanted>
  void walk(const Json& value, Wanted& wanted) {
    if (value.is_object()) {
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == "icon" && wanted(it.value()))
          if (auto image = read_image_value(it.value()))
            icons_.emplace(std::move(*image), fail("the icon was not prepared"));
        walk(it.value(), wanted);
      }
    } else if (value.is_array()) {
      for (const Json& item : value) walk(item, wanted);
    }
  }
  std::map<ImageValue, Result<GObj<GdkPixbuf>>> icons_;
};

// Installs `icons` for the calls run on this thread until the guard goes.
class UsePreparedIcons {
 public:
  explicit UsePreparedIcons(const PreparedIcons* icons);
  ~UsePreparedIcons();
  UsePreparedIcons(const UsePreparedIcons&) = delete;
  UsePreparedIcons& operator=(const UsePreparedIcons&) = delete;

 private:
  const PreparedIcons* previous_;
};

// The icons installed on this thread, or null.
const PreparedIcons* prepared_icons();

}  // namespace tavro::services
