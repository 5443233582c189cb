/*
 * Keeps a map from path to decode result, filled on a worker by load, and a per-thread pointer to
 * the map in use. UsePreloadedImages installs a map for its scope and restores the previous one
 * when destroyed, so guards can nest.
 */
#include "services/image/preloaded_images.h"

namespace tavro::services {

namespace {
// Each thread has its own pointer, so a guard on one thread leaves the other threads' lookups
// unchanged.
thread_local const PreloadedImages* current = nullptr;
}

void PreloadedImages::load() {
  // Every entry starts as the "not read" failure set by collect; load replaces each one with its
  // decode result, failures included.
  for (auto& [path, image] : images_) image = decode_image_file(path);
}

const Result<PageImage>* PreloadedImages::find(const std::string& path) const {
  auto it = images_.find(path);
  return it == images_.end() ? nullptr : &it->second;
}

UsePreloadedImages::UsePreloadedImages(const PreloadedImages* images) : previous_(current) { current = images; }

UsePreloadedImages::~UsePreloadedImages() { current = previous_; }

const PreloadedImages* preloaded_images() { return current; }

}  // namespace tavro::services
