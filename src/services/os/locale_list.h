#pragma once
// The user's languages as BCP 47 tags, most preferred first, from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::services::os {

// "ru_RU.UTF-8" -> "ru-RU", "C.UTF-8" -> "C", "de_DE@euro" -> "de-DE".
std::string locale_tag(std::string_view posix_name);

// `lookup` gives a variable's raw value, nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::vector<std::string> locale_list(const EnvironmentLookup& lookup);

// The process environment.
std::optional<std::string> process_environment(const char* name);

}  // namespace tavro::services::os
