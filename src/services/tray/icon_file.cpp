/*
 * Writes tray pictures as PNG files and removes them along with the object that owns them. write
 * encodes the picture, and copy_to reuses the already encoded bytes. Both go through write_png,
 * which picks or makes the folder, creates the file under a random name and fills it. The
 * destructor undoes whatever write_png got as far as.
 */
#include "services/tray/icon_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "support/gobject.h"
#include "support/os_error.h"
#include "support/random.h"
#include "support/thread_role.h"

namespace tavro::services::tray {

namespace {

Result<std::string> random_name() {
  std::array<uint8_t, 12> bytes{};
  if (Status s = support::system_random(bytes); !s) return fail(s.error());
  std::string name = "tray-icon-";
  char hex[3];
  // Twelve random bytes, as two hex digits each, give a 24-digit suffix after "tray-icon-".
  for (uint8_t b : bytes) std::snprintf(hex, sizeof hex, "%02x", b), name += hex;
  return name;
}

Status write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    // An interrupted write is retried, and a short one continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(support::os_error_text(errno));
    data += n;
    size -= size_t(n);
  }
  return {};
}

Error tray_error(const std::string& why) { return fail("tray icon error: " + why); }

}  // namespace

IconFile::~IconFile() {
  if (!name_.empty()) ::unlink((folder_ + "/" + name_ + ".png").c_str());
  // rmdir removes the folder only when it is empty, and only a folder this object made is tried.
  if (private_folder_) ::rmdir(folder_.c_str());
}

Result<std::shared_ptr<const IconFile>> IconFile::write(GdkPixbuf* picture, const std::optional<std::string>& folder) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  GCharPtr png;
  gsize size = 0;
  GErrorPtr error;
  if (!gdk_pixbuf_save_to_buffer(picture, out(png), &size, "png", out(error), nullptr))
    return tray_error(error_text(error, "the picture could not be encoded"));
  return write_png(std::make_shared<const std::string>(png.get(), size), folder);
}

Result<std::shared_ptr<const IconFile>> IconFile::copy_to(const std::optional<std::string>& folder) const {
  return write_png(png_, folder);
}

Result<std::shared_ptr<const IconFile>> IconFile::write_png(std::shared_ptr<const std::string> png,
                                                            const std::optional<std::string>& folder) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  std::shared_ptr<IconFile> file(new IconFile);
  file->png_ = std::move(png);
  if (folder) {
    // A given folder is made with owner-only access when missing, and is never removed.
    if (g_mkdir_with_parents(folder->c_str(), 0700) != 0) return tray_error(support::os_error_text(errno));
    file->folder_ = *folder;
  } else {
    GErrorPtr error;
    GCharPtr made(g_dir_make_tmp("tavro-tray-XXXXXX", out(error)));
    if (!made) return tray_error(error_text(error, "no temporary folder"));
    file->folder_ = made.get();
    file->private_folder_ = true;  // from here on the folder goes with the file
  }
  auto name = random_name();
  if (!name) return tray_error(name.error());
  const std::string path = file->folder_ + "/" + *name + ".png";
  // O_EXCL and O_NOFOLLOW make the open fail rather than reuse any existing file or link under
  // that name.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tray_error(support::os_error_text(errno));
  file->name_ = *name;  // from here on the file goes with the object, written or not
  Status written = write_all(fd, file->png_->data(), file->png_->size());
  // A close error is reported only when the write itself succeeded, so the first failure is the
  // one returned.
  if (::close(fd) != 0 && written) written = fail(support::os_error_text(errno));
  if (!written) return tray_error(written.error());
  return std::shared_ptr<const IconFile>(std::move(file));
}

}  // namespace tavro::services::tray
