#pragma once
#include "runtime/service.h"

namespace tavro::services::opener {

inline constexpr char kServiceName[] = "opener";

// "opener": open_url, reveal_item_in_dir and open_path, with the link-click page script.
runtime::Service make_opener_service();

}  // namespace tavro::services::opener
