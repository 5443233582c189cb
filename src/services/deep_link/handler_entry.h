#pragma once
// The desktop entry that binds a URL scheme to this program: its text when new, and the
// repair of one already on disk.
#include <optional>
#include <string>
#include <string_view>

#include "services/deep_link/ini.h"

namespace tavro::services::deep_link {

inline constexpr char kEntrySection[] = "Desktop Entry";

// "x-scheme-handler/" + scheme.
std::string scheme_mime_type(std::string_view scheme);

// The program quoted for the Exec key, then " %u". Characters the desktop's command-line
// parser would act on inside quotes are escaped, then the key-file layer's own escapes,
// then "%" doubled, so any path runs exactly that file with the URL alone.
std::string handler_exec_value(std::string_view program_path);

// The seven lines of a fresh entry.
std::string new_handler_entry(std::string_view name, std::string_view exec, std::string_view mime);

// Puts `mime` first in the ";"-list under `key`, dropping empty pieces; false when it was
// listed already (and nothing changed).
bool add_mime_list_entry(IniSection& section, std::string_view key, std::string_view mime);

// What to write over the entry file whose text is `existing` (nullopt: unreadable or
// absent); nullopt when the file is to be left as it is.
std::optional<std::string> updated_handler_entry(const std::optional<std::string>& existing, std::string_view name,
                                                 std::string_view exec, std::string_view mime);

}  // namespace tavro::services::deep_link
