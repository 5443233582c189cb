#pragma once
// Replacing the program file itself with a new release: a plain artifact, or the first
// regular ".AppImage" file of a gzip-compressed tar archive.
#include <cstdint>
#include <filesystem>
#include <span>

#include "support/result.h"

namespace tavro::services::updater {

// At least 3 bytes beginning 1F 8B 08.
bool is_gzip(std::span<const uint8_t> bytes);

// The old file is moved to a backup first and moved back when anything fails; the new one
// is written in full under a temporary name next to it and renamed into place.
Status replace_appimage(std::span<const uint8_t> artifact, const std::filesystem::path& program_file);

}  // namespace tavro::services::updater
