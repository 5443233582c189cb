#pragma once
// Shows files and folders selected in the desktop's file manager.
#include <string>
#include <vector>

#include "support/result.h"

namespace tavro::services::opener {

// Canonical paths as file URLs to the file manager over the session bus; when it cannot
// take them, the desktop portal opens the first item's folder. Blocks on the bus.
Status reveal_in_file_manager(const std::vector<std::string>& paths);

}  // namespace tavro::services::opener
