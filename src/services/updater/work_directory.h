#pragma once
// Private directories an installation works in, removed with their content when it ends.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/result.h"
#include "support/unique_fd.h"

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

// A lock on a working directory, held by its installation for as long as the directory is
// in use; the system lets it go when the process ends, however it ends.
Result<support::UniqueFd> claim_work_directory(const std::filesystem::path& dir);

// The file in a working directory that names, as an absolute path, the program file whose
// old program it may hold.
inline constexpr char kProgramRecordFile[] = "program_file";

// The file names a kind of working directory may hold. `program_copy`, when set, is the one
// that holds the old program while the program path is without it.
struct WorkFiles {
  std::span<const char* const> names;
  const char* program_copy = nullptr;
};

// Clears from `parents` what installations that never ended (a killed process) left: the
// directories named `prefix` and six letters or digits that belong to this user and that
// nobody claims. Only `files.names` go, then the directory if that empties it. One holding
// none of them may have just been made, not yet claimed: it stays. A copy of the program goes
// only when its program path holds something again; when that path is empty the copy is put
// back there first, and when that cannot be judged or done the directory stays as it is.
void remove_abandoned_work_directories(const std::vector<std::filesystem::path>& parents, std::string_view prefix,
                                       const WorkFiles& files);

}  // namespace tavro::services::updater
