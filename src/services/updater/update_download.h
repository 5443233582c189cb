#pragma once
// Fetching an update's artifact into memory, reporting progress as it arrives.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/updater/pending_update.h"
#include "services/updater/update_check.h"
#include "support/result.h"

namespace tavro::services::updater {

// The messages of a download's progress channel, as the JSON text the page reads.
std::string started_event(std::optional<uint64_t> content_length);
std::string progress_event(size_t chunk_length);
std::string finished_event();

// Every byte of the artifact; `progress` gets Started before the first Progress, a
// Progress per chunk and Finished after the last byte.
Result<ArtifactBytes> download_update(const PendingUpdate& update, const BuildFacts& build,
                                      const std::function<void(std::string message)>& progress);

}  // namespace tavro::services::updater
