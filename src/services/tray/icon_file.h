#pragma once
// The picture of a tray icon as a PNG file the desktop's tray reads by name. Each picture
// gets a new file under a fresh random name, created exclusively, so nothing planted in the
// folder beforehand (a symbolic link included) is ever written through. Files are made and
// let go on a worker: the main thread only hands their names to the tray.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <optional>
#include <string>

#include "support/result.h"

namespace tavro::services::tray {

class IconFile {
 public:
  // `picture` as PNG in `folder` (created when missing), or in a private folder of its
  // own under the temporary directory. Failures read "tray icon error: " and why.
  static Result<std::shared_ptr<const IconFile>> write(GdkPixbuf* picture, const std::optional<std::string>& folder);
  // The same picture, written again into `folder`.
  Result<std::shared_ptr<const IconFile>> copy_to(const std::optional<std::string>& folder) const;

  IconFile(const IconFile&) = delete;
  IconFile& operator=(const IconFile&) = delete;
  // Removes the file, and the private folder when one was made.
  ~IconFile();

  const std::string& folder() const { return folder_; }
  // The file name without ".png": the icon name the tray looks up in folder().
  const std::string& name() const { return name_; }

 private:
  IconFile() = default;
  static Result<std::shared_ptr<const IconFile>> write_png(std::shared_ptr<const std::string> png,
                                                           const std::optional<std::string>& folder);
  std::shared_ptr<const std::string> png_;
  std::string folder_;
  std::string name_;
  bool private_folder_ = false;
};

}  // namespace tavro::services::tray
