#pragma once
// Extra request headers the page gives for an update: validated, then either merged by
// name (the check) or kept as given (the download).
#include <string>
#include <utility>
#include <vector>

#include "support/headers.h"
#include "support/result.h"

namespace tavro::services::updater {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// "invalid HTTP header name" for a name that is not an HTTP token, "failed to parse header
// value" for a value holding a control byte other than TAB.
Status validate_header(const std::string& name, const std::string& value);

// A later pair whose name matches an earlier one (any case) replaces its value.
Result<support::Headers> merge_headers(const HeaderPairs& pairs);
// Every pair, in order, a repeated name sent twice.
Result<support::Headers> append_headers(const HeaderPairs& pairs);

// `headers` with `accept` added when it has no Accept header of its own.
support::Headers with_default_accept(support::Headers headers, std::string accept);

}  // namespace tavro::services::updater
