/*
 * Installs a downloaded release: deb and rpm builds go to the system's package tool, every other
 * build replaces the program file, and one installation runs at a time per process. For a package,
 * its magic is checked, then each candidate parent directory is tried until one gives a new
 * working directory that the process's Installations keeps, that is claimed, and that holds the
 * written package. The tool then runs on that file, and afterwards done_with decides whether this
 * caller or the exit removes the directory.
 */
#include "services/updater/package_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>

#include "services/updater/appimage_install.h"
#include "services/updater/privileged_install.h"
#include "services/updater/test_hold.h"
#include "services/updater/update_check.h"
#include "services/updater/work_directory.h"
#include "support/log.h"

namespace tavro::services::updater {

namespace fs = std::filesystem;

bool write_package_file(const fs::path& path, std::span<const uint8_t> bytes) {
  // Exclusive: a file or link already there is never written through.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  // Loops because a write may take fewer bytes than asked; an interrupted write is retried, and a
  // write of zero bytes counts as failure so the loop cannot spin.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  // A close that fails counts as a failed write.
  return ::close(fd) == 0;
}

bool is_package_of_kind(std::span<const uint8_t> bytes, PackageKind kind) {
  if (kind == PackageKind::Deb) {
    constexpr std::string_view kHeader = "!<arch>\ndebian-binary";
    return bytes.size() >= kHeader.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), kHeader.size()) == kHeader;
  }
  return bytes.size() >= 97 && bytes[0] == 0xED && bytes[1] == 0xAB && bytes[2] == 0xEE && bytes[3] == 0xDB;
}

Status install_system_package(std::span<const uint8_t> artifact, PackageKind kind, const fs::path& program_file,
                              Installations& running) {
  const bool deb = kind == PackageKind::Deb;
  if (!is_package_of_kind(artifact, kind)) {
    if (deb) support::log::warn(kUpdaterLogTarget, "update is not a valid deb package");
    return fail("invalid updater binary format");
  }
  const char* const prefix = deb ? kUpdateDebDirPrefix : kUpdateRpmDirPrefix;
  const char* const name[] = {deb ? "package.deb" : "package.rpm"};
  // Leftovers of earlier runs with this prefix are cleared first, but only those that hold the
  // named package file.
  remove_abandoned_work_directories(work_directory_parents(program_file), prefix, {.names = name});
  std::optional<fs::path> work, package;
  support::UniqueFd claim;  // keeps the cleanup of other processes away until the directory goes
  for (const auto& parent : work_directory_parents(program_file)) {
    auto dir = make_work_directory(parent, prefix);
    if (!dir) continue;
    // Refused because the exit has begun; the exit will not know this directory, so it is removed
    // here.
    if (!running.keep(*dir)) {
      remove_work_directory(*dir);
      return fail(kExiting);
    }
    auto claimed = claim_work_directory(*dir);
    fs::path file = *dir / name[0];
    if (!claimed || !write_package_file(file, artifact)) {
      // When the exit has begun, removal is left to the exit, so the two never remove the
      // directory at once.
      if (running.done_with(*dir)) remove_work_directory(*dir);
      continue;
    }
    work = std::move(*dir);
    package = std::move(file);
    claim = std::move(*claimed);
    break;
  }
  // Reached only when every parent failed to give a working directory.
  if (!work) return fail("failed to create temporary directory");
  Status s = run_privileged_install(deb ? "dpkg" : "rpm", deb ? "-i" : "-U", package->string(), running);
  // Runs whatever the tool's result, so a failed install leaves no directory behind.
  if (running.done_with(*work)) remove_work_directory(*work);
  return s;
}

Status install_update(std::span<const uint8_t> artifact, const fs::path& program_file, BundleKind kind) {
  // Two installations at once would move each other's files about.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  switch (kind) {
    case BundleKind::Deb:
      return install_system_package(artifact, PackageKind::Deb, program_file, installations());
    case BundleKind::Rpm:
      return install_system_package(artifact, PackageKind::Rpm, program_file, installations());
    // Any kind other than Deb or Rpm replaces the program file in place.
    default:
      return replace_appimage(artifact, program_file, installations(), test_build_hold(installations()));
  }
}

}  // namespace tavro::services::updater
