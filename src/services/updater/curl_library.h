#pragma once
// libcurl, loaded on the first request instead of at start: it brings a dozen TLS and
// protocol libraries that a client which never looks for an update should not load,
// relocate and keep.
#include <curl/curl.h>

#include "support/result.h"

namespace tavro::services::updater {

inline constexpr char kCurlLibraryFile[] = "libcurl.so.4";

struct CurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// Loaded and initialised on the first call, from any thread, and kept for the life of the
// process; a failure (named file and the loader's reason) is answered to every later call.
const Result<const CurlLibrary*>& curl_library();

// Where a request gets the library from.
using CurlLibrarySource = const Result<const CurlLibrary*>& (*)();

// Loads `file` as the library; what it loads is kept for the life of the process.
Result<const CurlLibrary*> load_curl_library(const char* file);

}  // namespace tavro::services::updater
