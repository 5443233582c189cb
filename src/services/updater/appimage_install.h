#pragma once
// Replacing the program file itself with a new release: a plain artifact, or the first
// regular ".AppImage" file of a gzip-compressed tar archive.
#include <cstdint>
#include <filesystem>
#include <span>

#include "services/updater/installations.h"
#include "support/result.h"

namespace tavro::services::updater {

// At least 3 bytes beginning 1F 8B 08.
bool is_gzip(std::span<const uint8_t> bytes);

// The new file is written in full in a working directory on the program's file system;
// then the old one is moved to a backup there and the new one into its place, back to back
// (the old one is moved back when the second rename fails).
Status replace_appimage(std::span<const uint8_t> artifact, const std::filesystem::path& program_file,
                        Installations& running = installations());

}  // namespace tavro::services::updater
