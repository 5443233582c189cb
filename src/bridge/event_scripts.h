#pragma once
// Page-side texts of the event service. Names and payloads go in as data only: the name
// rule keeps quotes and backslashes out of names, payloads are JSON text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/listen_target.h"

namespace tavro::bridge {

inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";

// Records listener `id` of `event` in the page; the record stays redefinable.
std::string listen_script(std::string_view event, uint32_t id, const ListenTarget& target, uint32_t handler);

// Calls the page's dispatcher with the event and the listener ids it reaches.
std::string delivery_script(std::string_view event, std::string_view payload_json, const std::vector<uint32_t>& ids);


}  // namespace tavro::bridge
