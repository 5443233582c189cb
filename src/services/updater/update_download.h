#pragma once
// Fetching an update's artifact into memory, reporting progress as it arrives.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "services/updater/pending_update.h"
#include "services/updater/update_check.h"
#include "support/json.h"
#include "support/result.h"

namespace tavro::services::updater {

// The messages of a download's progress channel, written as the page reads them.
Json started_event(std::optional<uint64_t> content_length);
Json progress_event(size_t chunk_length);
Json finished_event();

// Every byte of the artifact; `progress` gets Started before the first Progress, a
// Progress per chunk and Finished after the last byte.
Result<std::vector<uint8_t>> download_update(const PendingUpdate& update, const BuildFacts& build,
                                             const std::function<void(const Json&)>& progress);

}  // namespace tavro::services::updater
