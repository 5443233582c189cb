#pragma once
// The picture of a tray icon as a PNG file the desktop's tray reads by name. Each picture
// gets a new file under a fresh random name, created exclusively, so nothing planted in the
// folder beforehand (a symbolic link included) is ever written through.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>
#include <string>

#include "support/result.h"

namespace tavro::services::tray {

class IconFile {
 public:
  IconFile() = default;
  IconFile(const IconFile&) = delete;
  IconFile& operator=(const IconFile&) = delete;
  // Removes the file and the private folder, if made.
  ~IconFile();

  // Writes `picture` into `folder` (created when missing), or into a private folder of
  // its own under the temporary directory; the file written before is removed.
  Status write(GdkPixbuf* picture, const std::optional<std::string>& folder);
  // Removes the current file.
  void clear();

  const std::string& folder() const { return folder_; }
  // The file name without ".png": the icon name the tray looks up in folder().
  const std::string& name() const { return name_; }

 private:
  std::string private_folder_;
  std::string folder_;
  std::string name_;
};

}  // namespace tavro::services::tray
