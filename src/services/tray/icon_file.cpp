#include "services/tray/icon_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "support/gobject.h"
#include "support/os_error.h"
#include "support/random.h"

namespace tavro::services::tray {

namespace {

Result<std::string> random_name() {
  std::array<uint8_t, 12> bytes{};
  if (Status s = support::system_random(bytes); !s) return fail(s.error());
  std::string name = "tray-icon-";
  char hex[3];
  for (uint8_t b : bytes) std::snprintf(hex, sizeof hex, "%02x", b), name += hex;
  return name;
}

Status write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(support::os_error_text(errno));
    data += n;
    size -= size_t(n);
  }
  return {};
}

}  // namespace

IconFile::~IconFile() {
  clear();
  if (!private_folder_.empty()) ::rmdir(private_folder_.c_str());
}

void IconFile::clear() {
  if (!name_.empty()) ::unlink((folder_ + "/" + name_ + ".png").c_str());
  name_.clear();
}

Status IconFile::write(GdkPixbuf* picture, const std::optional<std::string>& folder) {
  gchar* png = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(picture, &png, &size, "png", &error, nullptr)) {
    GErrorPtr owned(error);
    return fail("tray icon error: " + std::string(error ? error->message : "the picture could not be encoded"));
  }
  GCharPtr owned_png(png);

  std::string target;
  if (folder) {
    target = *folder;
    if (g_mkdir_with_parents(target.c_str(), 0700) != 0)
      return fail("tray icon error: " + support::os_error_text(errno));
  } else {
    if (private_folder_.empty()) {
      GErrorPtr made_error;
      GError* raw = nullptr;
      GCharPtr made(g_dir_make_tmp("tavro-tray-XXXXXX", &raw));
      made_error.reset(raw);
      if (!made) return fail("tray icon error: " + std::string(raw ? raw->message : "no temporary folder"));
      private_folder_ = made.get();
    }
    target = private_folder_;
  }
  auto name = random_name();
  if (!name) return fail("tray icon error: " + name.error());
  const std::string path = target + "/" + *name + ".png";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("tray icon error: " + support::os_error_text(errno));
  Status written = write_all(fd, png, size);
  if (::close(fd) != 0 && written) written = fail(support::os_error_text(errno));
  if (!written) {
    ::unlink(path.c_str());
    return fail("tray icon error: " + written.error());
  }
  clear();
  folder_ = target;
  name_ = *name;
  return {};
}

}  // namespace tavro::services::tray
