#pragma once
// Asking the update endpoints whether a newer release exists.
#include <functional>
#include <optional>
#include <string>

#include "services/app/bundle_kind.h"
#include "services/updater/http_client.h"
#include "services/updater/pending_update.h"
#include "services/updater/request_headers.h"
#include "services/updater/updater_settings.h"
#include "support/result.h"
#include "support/semver.h"

namespace tavro::services::updater {

inline constexpr char kUpdaterLogTarget[] = "updater";
// A manifest is small; anything bigger is refused before it fills memory.
inline constexpr size_t kMaxManifestBytes = 16 * 1024 * 1024;

// The arguments of a check, as the page gives them.
struct CheckArguments {
  HeaderPairs headers;
  std::optional<uint64_t> timeout_ms;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
};

// The running build and what the requests need beyond the settings.
struct BuildFacts {
  support::SemanticVersion current_version;
  BundleKind bundle_kind = BundleKind::None;
  std::function<Result<std::string>()> program_file;
  std::string user_agent;
  std::optional<std::string> extra_ca_file;
  CurlLibrarySource http_library = curl_library;
};

// The endpoint's text with its placeholders filled in, parsed again.
Result<support::Url> expand_endpoint_url(const support::Url& endpoint, std::string_view encoded_version,
                                         std::string_view target, std::string_view arch, std::string_view bundle);

// The found update, or nullopt when the announced release is not an update.
Result<std::optional<PendingUpdate>> check_for_update(const CheckArguments& args, const UpdaterSettings& settings,
                                                      const BuildFacts& build);

// The client options of one update's requests.
HttpOptions http_options(const RequestSettings& request, const BuildFacts& build);

}  // namespace tavro::services::updater
