/*
 * Decodes PNG, BMP and ICO bytes into 8-bit RGBA PageImages through gdk-pixbuf loaders, refusing
 * oversized files and pictures first. decode_image tells the format by its leading bytes. For each
 * format it checks the declared pixel count, and that every byte the headers promise is present,
 * before any loader runs. For an icon it picks one directory entry, then either decodes it as a
 * PNG or rewraps it as a one-entry icon file. decode_image_file adds a stat-based size check and
 * read_whole_file, which reads only regular files.
 */
#include "services/image/page_image.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/image/image_extent.h"
#include "support/gobject.h"
#include "support/os_error.h"
#include "support/thread_role.h"

namespace tavro::services {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kIcoSignature("\0\0\1\0", 4);
// The code reads the icon's entry count at offset 4 of a 6-byte header, followed by one 16-byte
// directory entry per image.
constexpr size_t kIcoHeader = 6, kIcoEntry = 16;

Error image_failure(std::string_view description) {
  return fail("failed to process image: " + std::string(description));
}

// Little-endian reads; callers make sure the bytes read lie inside b.
uint32_t le16(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t le32(std::string_view b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// gdk-pixbuf hands out straight alpha, 8 bits a sample; only padding and a missing alpha
// channel need undoing.
Result<PageImage> to_rgba(GdkPixbuf* pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4) || width <= 0 || height <= 0)
    return image_failure("unsupported pixel layout");
  const uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
  PageImage image;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  // The output is packed: width × 4 bytes a row, with no padding.
  image.rgba.resize(size_t(width) * size_t(height) * 4);
  uint8_t* out = image.rgba.data();
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + size_t(y) * size_t(stride);
    if (channels == 4) {
      std::memcpy(out, row, size_t(width) * 4);
      out += size_t(width) * 4;
      continue;
    }
    // Each three-channel pixel gets an opaque alpha of 0xff.
    for (int x = 0; x < width; ++x, row += 3) {
      *out++ = row[0];
      *out++ = row[1];
      *out++ = row[2];
      *out++ = 0xff;
    }
  }
  return image;
}

Result<PageImage> decode_with(const char* format, std::string_view bytes) {
  GErrorPtr error;
  GObj<GdkPixbufLoader> loader(adopt_ref, gdk_pixbuf_loader_new_with_type(format, out(error)));
  if (!loader) return image_failure(error_text(error, "no decoder for this format"));
  bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), out(error));
  // Closing is due even after a failed write; its own error matters only when writing went well.
  if (!written) {
    (void)gdk_pixbuf_loader_close(loader.get(), nullptr);
    return image_failure(error_text(error, "the image data is corrupt"));
  }
  if (!gdk_pixbuf_loader_close(loader.get(), out(error))) return image_failure(error_text(error, "the image data is corrupt"));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  // A loader that closes without error but has no pixbuf is reported as incomplete data.
  if (!pixbuf) return image_failure("the image data is incomplete");
  return to_rgba(pixbuf);
}

// Checked before decoding: the decoder would otherwise fill whatever the headers claim.
Status check_declared(const Result<DeclaredSize>& size) {
  // The size reader's own text is kept, with the common prefix added.
  if (!size) return image_failure(size.error());
  uint64_t pixels;
  // Example: 4096x4096 is 16777216 pixels, four times the bound, so it is refused; the overflow
  // check also catches sides whose product would wrap.
  if (__builtin_mul_overflow(size->width, size->height, &pixels) || pixels > kMaxImagePixels)
    return image_failure("the image declares " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                         " pixels, more than the " + std::to_string(kMaxImagePixels) + " a picture may have");
  return {};
}

Result<PageImage> decode_png(std::string_view bytes) {
  // A PNG is checked for complete chunks before its declared size is read.
  if (auto complete = check_png_extent(bytes); !complete) return image_failure(complete.error());
  if (Status s = check_declared(png_declared_size(bytes)); !s) return fail(s.error());
  return decode_with("png", bytes);
}

// An icon file: the largest picture in it (then the deepest colour), which is either a
// whole PNG file or a headerless bitmap with its transparency mask.
Result<PageImage> decode_ico(std::string_view bytes) {
  if (bytes.size() < kIcoHeader) return image_failure("the icon directory is truncated");
  uint32_t count = le16(bytes, 4);
  if (count == 0) return image_failure("the icon file holds no image");
  // Every directory entry must lie in the file before any entry is read; for example, 3 entries
  // need at least 6 + 48 bytes.
  if (bytes.size() < kIcoHeader + size_t(count) * kIcoEntry) return image_failure("the icon directory is truncated");
  size_t best = 0;
  uint64_t best_area = 0;
  uint32_t best_depth = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = kIcoHeader + size_t(i) * kIcoEntry;
    // A stored width or height of 0 counts as 256, so an entry marked 0x0 has an area of 65536.
    uint64_t w = uint8_t(bytes[at]) ? uint8_t(bytes[at]) : 256, h = uint8_t(bytes[at + 1]) ? uint8_t(bytes[at + 1]) : 256;
    uint32_t depth = le16(bytes, at + 6);
    // The first entry is the starting choice. A later one replaces it only with a larger area, or
    // with an equal area and a higher depth read at offset 6. On a full tie the earlier entry
    // stays.
    if (i == 0 || w * h > best_area || (w * h == best_area && depth > best_depth)) {
      best = at;
      best_area = w * h;
      best_depth = depth;
    }
  }
  // The code takes each entry's data size from offset 8 and its data offset from offset 12.
  uint64_t size = le32(bytes, best + 8), offset = le32(bytes, best + 12);
  // Written as size > bytes.size() - offset so that adding the two cannot overflow.
  if (offset > bytes.size() || size > bytes.size() - offset) return image_failure("an icon entry lies outside the file");
  std::string_view entry = bytes.substr(offset, size);
  // A PNG entry takes the full PNG path, including its own extent and size checks.
  if (entry.starts_with(kPngSignature)) return decode_png(entry);
  if (Status s = check_declared(icon_bitmap_declared_size(entry)); !s) return fail(s.error());
  if (auto complete = check_icon_bitmap_extent(entry); !complete) return image_failure(complete.error());
  // The bitmap decoder reads icon files only: give it a file of this one entry.
  std::string single(kIcoHeader + kIcoEntry, '\0');
  // The new header gets the same leading bytes as kIcoSignature and an entry count of 1.
  single[2] = 1;
  single[4] = 1;
  // The chosen directory entry is copied as is; only its offset field is rewritten below.
  single.replace(kIcoHeader, kIcoEntry, bytes.substr(best, kIcoEntry));
  const uint32_t new_offset = kIcoHeader + kIcoEntry;
  // The offset is written little-endian as 22, the header plus one entry, which is where the
  // entry's data is appended.
  for (int k = 0; k < 4; ++k) single[kIcoHeader + 12 + k] = char((new_offset >> (8 * k)) & 0xff);
  single.append(entry);
  return decode_with("ico", single);
}

}  // namespace

std::optional<std::string> oversized_image_file(uint64_t size) {
  if (size <= kMaxImageFileBytes) return std::nullopt;
  return "failed to process image: the file holds " + std::to_string(size) + " bytes, more than a picture of " +
         std::to_string(kMaxImagePixels) + " pixels takes";
}

Result<PageImage> decode_image(std::string_view bytes) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  // The byte count is checked before the format is even looked at, so any input over 40 MiB is
  // refused whatever it holds.
  if (auto refused = oversized_image_file(bytes.size())) return fail(*refused);
  if (bytes.starts_with(kPngSignature)) return decode_png(bytes);
  // A bitmap has its declared size checked before its extent, the reverse of the PNG order.
  if (bytes.starts_with("BM")) {
    if (Status s = check_declared(bmp_declared_size(bytes)); !s) return fail(s.error());
    if (auto complete = check_bmp_extent(bytes); !complete) return image_failure(complete.error());
    return decode_with("bmp", bytes);
  }
  if (bytes.starts_with(kIcoSignature)) return decode_ico(bytes);
  return image_failure("The image format could not be determined");
}

Result<std::string> read_whole_file(const std::string& path) {
  // Non-blocking, so opening a FIFO cannot wait for a writer; only a regular file is read
  // at all, since a device or a pipe may never end.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(support::os_error_text(errno));
  struct stat info {};
  int refused = 0;
  if (fstat(fd, &info) != 0)
    refused = errno;
  else if (!S_ISREG(info.st_mode))
    refused = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  if (refused) {
    close(fd);
    return fail(support::os_error_text(refused));
  }
  std::string contents;
  // st_size is only used to reserve space; the loop reads until end of file, so the result is
  // whatever the file holds then.
  if (info.st_size > 0) contents.reserve(size_t(info.st_size));
  char buffer[65536];
  for (;;) {
    // A read interrupted by a signal is retried. Any other error closes the descriptor and reports
    // the errno saved before close could change it.
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      contents.append(buffer, size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int error = errno;
      close(fd);
      return fail(support::os_error_text(error));
    }
  }
  close(fd);
  return contents;
}

Result<PageImage> decode_image_file(const std::string& path) {
  TAVRO_NEVER_ON_MAIN_THREAD();
  struct stat info {};
  // Told by its size before a byte is read; a file that grows meanwhile is still decoded
  // within the pixel bound.
  if (::stat(path.c_str(), &info) == 0)
    if (auto refused = oversized_image_file(uint64_t(info.st_size))) return fail(*refused);
  auto contents = read_whole_file(path);
  if (!contents) return fail(contents.error());
  // decode_image checks the size again against the bytes actually read.
  return decode_image(*contents);
}

}  // namespace tavro::services
