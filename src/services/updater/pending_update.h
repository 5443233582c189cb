#pragma once
// What a check found and a download reuses, held in the calling web view's resource table.
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/updater/release_date.h"
#include "support/headers.h"
#include "support/json.h"
#include "support/url.h"

namespace tavro::services::updater {

// How every request of one update is made.
struct RequestSettings {
  support::Headers headers;  // without the Accept default each request adds
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<support::Url> proxy;
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  bool allow_insecure_transport = false;
};

struct PendingUpdate {
  std::string current_version;
  std::string version;
  std::optional<ReleaseDate> date;
  std::optional<std::string> notes;
  Json raw_json;
  support::Url download_url;
  std::string signature;
  std::string target;
  RequestSettings request;
  std::string pubkey;
  bool require_signed_version = false;
  std::string program_file;
};

// Grows without zeroing the new bytes first: the download writes every one of them.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ArtifactBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// The downloaded, verified artifact.
struct DownloadedPackage {
  ArtifactBytes bytes;
};

}  // namespace tavro::services::updater
