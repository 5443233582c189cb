#include "bridge/bridge_key.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::bridge {

namespace {

constexpr char kZ85Alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

std::string errno_text(int err) { return std::strerror(err); }

// Reads until `out` is full; EINTR is retried, a zero-byte read is a failure.
Status read_fully(std::span<uint8_t> out, const RandomRead& read, int& last_errno) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = read(out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      last_errno = errno;
      return fail("failed to read the system random source: " + errno_text(errno));
    }
    if (n == 0) {
      last_errno = 0;
      return fail("failed to read the system random source: unexpected end of data");
    }
    done += size_t(n);
  }
  return {};
}

}  // namespace

bool BridgeKey::matches(std::string_view presented) const {
  if (presented.size() != text_.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < text_.size(); ++i) diff |= uint8_t(text_[i]) ^ uint8_t(presented[i]);
  return diff == 0;
}

std::string z85_encode(std::span<const uint8_t> data) {
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (size_t i = 0; i + 4 <= data.size(); i += 4) {
    uint32_t value = uint32_t(data[i]) << 24 | uint32_t(data[i + 1]) << 16 |
                     uint32_t(data[i + 2]) << 8 | uint32_t(data[i + 3]);
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Status fill_random(std::span<uint8_t> out, const RandomRead& primary, const RandomRead& fallback) {
  int last_errno = 0;
  Status first = read_fully(out, primary, last_errno);
  if (first.ok() || last_errno != ENOSYS) return first;
  return read_fully(out, fallback, last_errno);
}

Result<BridgeKey> make_bridge_key() {
  std::array<uint8_t, 16> bytes{};
  int urandom = -1;
  RandomRead from_getrandom = [](uint8_t* buffer, size_t length) {
    return ssize_t(getrandom(buffer, length, 0));
  };
  RandomRead from_urandom = [&urandom](uint8_t* buffer, size_t length) -> ssize_t {
    if (urandom < 0) urandom = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (urandom < 0) return -1;
    return read(urandom, buffer, length);
  };
  Status status = fill_random(bytes, from_getrandom, from_urandom);
  if (urandom >= 0) close(urandom);
  if (!status) return fail(status.error());
  return BridgeKey(z85_encode(bytes));
}

}  // namespace tavro::bridge
