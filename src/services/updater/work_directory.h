#pragma once
// Private directories an installation works in, removed with their content when it ends.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace tavro::services::updater {

inline constexpr char kUpdateBackupDirPrefix[] = "tavro-update-backup-";
inline constexpr char kUpdateDebDirPrefix[] = "tavro-update-deb-package-";
inline constexpr char kUpdateRpmDirPrefix[] = "tavro-update-rpm-package-";

// Where a working directory may go, in order: the system's temporary directory, the
// user's cache directory (when there is one), the program file's own directory.
std::vector<std::filesystem::path> work_directory_parents(const std::filesystem::path& program_file);

// A new directory `prefix` + six random letters and digits inside `parent`, mode 0700.
Result<std::filesystem::path> make_work_directory(const std::filesystem::path& parent, std::string_view prefix);

// Removes the directory and its content; errors are not the caller's concern.
void remove_work_directory(const std::filesystem::path& dir);

}  // namespace tavro::services::updater
