#pragma once
#include <nlohmann/json.hpp>

namespace tavro {
// Ordered, so objects the program builds serialise keys in the order they were inserted.
using Json = nlohmann::ordered_json;
}  // namespace tavro
