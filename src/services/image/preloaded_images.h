#pragma once
// Image files named in a call, read and decoded on a worker before the call runs on the
// main thread, which never waits on the disk. While the call runs, load_image_value finds
// its files here.
#include <map>
#include <string>

#include "services/image/page_image.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::services {

class PreloadedImages {
 public:
  // Every text under an "icon" key, at any depth of `body`, that `is_file` takes for a path.
  template <class IsFile>
  static PreloadedImages collect(const Json& body, IsFile&& is_file) {
    PreloadedImages out;
    out.walk(body, is_file);
    return out;
  }
  bool empty() const { return images_.empty(); }

  // On a worker: reads and decodes each file, keeping failures for the call to report.
  void load();

  // The decoded file, or null when it was not named in the call.
  const Result<PageImage>* find(const std::string& path) const;

 private:
  template <class IsFile>
  void walk(const Json& value, IsFile& is_file) {
    if (value.is_object()) {
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == "icon" && it.value().is_string() && is_file(it.value().template get_ref<const std::string&>()))
          images_.emplace(it.value().template get<std::string>(), fail("the image was not read"));
        walk(it.value(), is_file);
      }
    } else if (value.is_array()) {
      for (const Json& item : value) walk(item, is_file);
    }
  }
  std::map<std::string, Result<PageImage>> images_;
};

// Installs `images` for the calls run on this thread until the guard goes.
class UsePreloadedImages {
 public:
  explicit UsePreloadedImages(const PreloadedImages* images);
  ~UsePreloadedImages();
  UsePreloadedImages(const UsePreloadedImages&) = delete;
  UsePreloadedImages& operator=(const UsePreloadedImages&) = delete;

 private:
  const PreloadedImages* previous_;
};

// The images installed on this thread, or null.
const PreloadedImages* preloaded_images();

}  // namespace tavro::services
