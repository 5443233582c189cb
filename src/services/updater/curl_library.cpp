#include "services/updater/curl_library.h"

#include <dlfcn.h>

#include <string>

namespace tavro::services::updater {
namespace {

template <class F>
bool find(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

}  // namespace

Result<const CurlLibrary*> load_curl_library(const char* file) {
  // Local: its symbols and those of the libraries under it stay out of the lookups of
  // everything loaded later.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) return fail(std::string("failed to load ") + file + ": " + dlerror());
  CurlLibrary api{};
  CURLcode (*global_init)(long) = nullptr;
  if (!find(library, "curl_global_init", global_init) || !find(library, "curl_easy_init", api.easy_init) ||
      !find(library, "curl_easy_setopt", api.easy_setopt) || !find(library, "curl_easy_perform", api.easy_perform) ||
      !find(library, "curl_easy_getinfo", api.easy_getinfo) ||
      !find(library, "curl_easy_cleanup", api.easy_cleanup) ||
      !find(library, "curl_easy_strerror", api.easy_strerror) ||
      !find(library, "curl_slist_append", api.slist_append) ||
      !find(library, "curl_slist_free_all", api.slist_free_all))
    return fail(std::string("failed to load ") + file + ": " + dlerror());
  global_init(CURL_GLOBAL_DEFAULT);
  return new CurlLibrary(api);  // the library is never unloaded, nor is this freed
}

const Result<const CurlLibrary*>& curl_library() {
  static const Result<const CurlLibrary*> loaded = load_curl_library(kCurlLibraryFile);
  return loaded;
}

}  // namespace tavro::services::updater
