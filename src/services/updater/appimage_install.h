#pragma once
// Replacing the program file itself with a new release: a plain artifact, or the first
// regular ".AppImage" file of a gzip-compressed tar archive.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "services/updater/installations.h"
#include "support/result.h"

namespace tavro::services::updater {

// At least 3 bytes beginning 1F 8B 08.
bool is_gzip(std::span<const uint8_t> bytes);

// Where an installation can be stopped and looked at (tests, and the hold of a test build).
struct InstallProbe {
  // As on a file system that cannot exchange two names in one step.
  bool two_renames = false;
  // Told each moment as it is reached: "before-write", "mid-write" (plain artifacts only),
  // "written", "between-renames" (two renames only), "swapped".
  std::function<void(std::string_view moment)> at;
};

// The new file is written in full in a working directory on the program's file system, then
// exchanged with the old one in one step, so the program path always holds a whole program.
// Where the file system cannot exchange two names, the old one is moved to a backup there
// and the new one into its place, back to back (the old one is moved back when the second
// rename fails). What earlier installations that were killed left behind goes first; an old
// program among it goes back to its program path when that is empty, and stays otherwise.
Status replace_appimage(std::span<const uint8_t> artifact, const std::filesystem::path& program_file,
                        Installations& running = installations(), const InstallProbe& probe = {});

}  // namespace tavro::services::updater
