#include "services/updater/appimage_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include "services/updater/work_directory.h"
#include "support/os_error.h"
#include "support/unique_fd.h"

namespace tavro::services::updater {

namespace fs = std::filesystem;

namespace {

Status os_failure() { return fail(support::os_error_text(errno)); }

// The files a working directory holds: the new program until it is in place, then the old
// one (an exchange leaves it under the new one's name); where two renames swap them, the old
// one under its own name between them, with the record of where it belongs.
constexpr char kFreshFile[] = "new_app.AppImage";
constexpr char kBackupFile[] = "current_app.AppImage";
constexpr const char* kWorkFileNames[] = {kFreshFile, kBackupFile, kProgramRecordFile};
constexpr WorkFiles kWorkFiles{.names = kWorkFileNames, .program_copy = kBackupFile};

Status write_all(int fd, const void* data, size_t size) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    p += n;
    size -= size_t(n);
  }
  return {};
}

void sync_directory(const fs::path& dir) {
  support::UniqueFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d) ::fsync(d.get());
}

// Writes `file` (new) through `fill`, gives it `mode` (and `times` when set) and flushes it,
// so that it is complete before anything is renamed.
Status write_new_file(Installations& running, const fs::path& file, mode_t mode, const struct timespec* times,
                      const std::function<Status(int fd)>& fill) {
  auto out = running.create_file(file, 0600);
  if (!out) return fail(out.error());
  const int fd = out->get();
  Status s = fill(fd);
  if (s && ::fchmod(fd, mode) != 0) s = os_failure();
  if (s && times && ::futimens(fd, times) != 0) s = os_failure();
  if (s && ::fsync(fd) != 0) s = os_failure();
  if (s && ::close(out->release()) != 0) s = os_failure();
  return s;
}

// The file systems that cannot exchange two names say so with one of these.
bool exchange_refused(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

bool has_appimage_extension(const char* path) {
  std::string_view p(path);
  std::string_view name = p.substr(p.find_last_of('/') == std::string_view::npos ? 0 : p.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "AppImage";
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Finds the first regular ".AppImage" file of the archive and writes it as `file`, with the
// entry's read, write and execute bits alone. nullopt: the archive has none.
std::optional<Status> unpack_appimage(Installations& running, std::span<const uint8_t> artifact,
                                      const fs::path& file) {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
  if (!a) return Status(fail("failed to open the update archive"));
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), artifact.data(), artifact.size()) != ARCHIVE_OK)
    return std::nullopt;  // unreadable from the start: no entry at all
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) return std::nullopt;  // a read error ends the scan
    const char* path = archive_entry_pathname(entry);
    if (!path || archive_entry_filetype(entry) != AE_IFREG || !has_appimage_extension(path)) continue;
    mode_t mode = archive_entry_perm(entry) & 0777;
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    if (archive_entry_mtime_is_set(entry)) {
      times[1] = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
      times[0] = times[1];
    }
    return write_new_file(running, file, mode, times, [&](int fd) -> Status {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      la_int64_t written = 0;
      while (true) {
        int rr = archive_read_data_block(a.get(), &block, &size, &offset);
        if (rr == ARCHIVE_EOF) {
          la_int64_t size_of_entry = archive_entry_size(entry);
          if (size_of_entry > written && ::ftruncate(fd, size_of_entry) != 0) return os_failure();
          return {};
        }
        if (rr < ARCHIVE_WARN) {
          const char* why = archive_error_string(a.get());
          return fail(why ? why : "failed to read the update archive");
        }
        if (offset != written && ::lseek(fd, offset, SEEK_SET) < 0) return os_failure();  // sparse entry
        if (Status s = write_all(fd, block, size); !s) return s;
        written = offset + la_int64_t(size);
      }
    });
  }
}

}  // namespace

bool is_gzip(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0x1f && bytes[1] == 0x8b && bytes[2] == 0x08;
}

Status replace_appimage(std::span<const uint8_t> artifact, const fs::path& program_file, Installations& running,
                        const InstallProbe& probe) {
  auto reached = [&](std::string_view moment) {
    if (probe.at) probe.at(moment);
  };
  // First, since a killed installation may have left this very program path empty.
  remove_abandoned_work_directories(work_directory_parents(program_file), kUpdateBackupDirPrefix, kWorkFiles);
  struct stat program;
  if (::stat(program_file.c_str(), &program) != 0) return os_failure();

  std::optional<fs::path> work;
  for (const auto& parent : work_directory_parents(program_file)) {
    auto dir = make_work_directory(parent, kUpdateBackupDirPrefix);
    if (!dir) return fail(dir.error());
    struct stat st;
    if (::stat(dir->c_str(), &st) != 0) {
      Status s = os_failure();
      remove_work_directory(*dir);
      return s;
    }
    if (st.st_dev == program.st_dev) {
      work = std::move(*dir);
      break;
    }
    remove_work_directory(*dir);
  }
  if (!work) return fail("temp directory is not on the same mount point as the app");
  if (!running.keep(*work)) {
    remove_work_directory(*work);
    return fail(kExiting);
  }

  auto finish = [&](Status s) {
    if (running.done_with(*work)) remove_work_directory(*work);
    return s;
  };
  // Held until the directory is gone; a killed process lets it go, and the next
  // installation clears what it left.
  auto claim = claim_work_directory(*work);
  if (!claim) return finish(fail(claim.error()));
  if (::chmod(work->c_str(), 0700) != 0) return finish(os_failure());
  fs::path backup = *work / kBackupFile;
  struct stat again;
  if (::stat(program_file.c_str(), &again) != 0) return finish(os_failure());
  mode_t permissions = again.st_mode & 07777;

  // The new program is complete on disk before the old one moves: whenever the process
  // ends, the program file is the old one or the new one.
  fs::path fresh = *work / kFreshFile;
  reached("before-write");
  if (is_gzip(artifact)) {
    auto unpacked = unpack_appimage(running, artifact, fresh);
    if (!unpacked) return finish(fail("binary for the current target not found in the archive"));
    if (!*unpacked) return finish(std::move(*unpacked));
  } else {
    Status written = write_new_file(running, fresh, permissions, nullptr, [&](int fd) -> Status {
      const size_t half = artifact.size() / 2;
      if (Status s = write_all(fd, artifact.data(), half); !s) return s;
      reached("mid-write");
      return write_all(fd, artifact.data() + half, artifact.size() - half);
    });
    if (!written) return finish(std::move(written));
  }
  reached("written");

  auto swap = running.begin_swap();
  if (!swap.owns_lock()) return finish(fail(kExiting));
  const bool exchanged =
      !probe.two_renames && ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, program_file.c_str(), RENAME_EXCHANGE) == 0;
  if (!exchanged && !probe.two_renames && !exchange_refused(errno)) return finish(os_failure());
  if (!exchanged) {
    // Should the process die between the renames, the next installation puts the old program
    // back from this record; without it the backup would be nobody's.
    std::error_code error;
    const std::string where = fs::absolute(program_file, error).string();
    if (error) return finish(fail(support::os_error_text(error.value())));
    Status recorded = write_new_file(running, *work / kProgramRecordFile, 0600, nullptr,
                                     [&](int fd) { return write_all(fd, where.data(), where.size()); });
    if (!recorded) return finish(std::move(recorded));
    if (::rename(program_file.c_str(), backup.c_str()) != 0) return finish(os_failure());
    reached("between-renames");
    if (::rename(fresh.c_str(), program_file.c_str()) != 0) {
      Status failure = os_failure();
      if (::rename(backup.c_str(), program_file.c_str()) != 0) {
        // It holds the only copy of the old program now: neither the exit nor a later
        // installation of this process removes it; one of a later process puts it back when
        // the program path is empty, and removes it once that path holds a program again.
        running.forget(*work);
        (void)claim->release();
        return fail("failed to install the update and to restore the previous app, which was left at " +
                    backup.string());
      }
      return finish(std::move(failure));
    }
  }
  swap.unlock();
  sync_directory(program_file.parent_path().empty() ? fs::path(".") : program_file.parent_path());
  reached("swapped");
  return finish({});
}

}  // namespace tavro::services::updater
