/*
 * Fills a buffer from getrandom, or from /dev/urandom when getrandom reports ENOSYS. fill_random
 * drives two read callbacks through read_fully, which loops until the span is full. system_random
 * supplies those callbacks and closes any urandom descriptor the fallback opened.
 */
#include "support/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/os_error.h"

namespace tavro::support {
namespace {

// Reads until `out` is full; EINTR is retried, a zero-byte read is a failure.
Status read_fully(std::span<uint8_t> out, const RandomRead& read, int& last_errno) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = read(out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Recorded so fill_random can tell ENOSYS apart from every other failure.
      last_errno = errno;
      return fail(std::string("failed to read the system random source: ") + os_error_text(errno));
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

Status fill_random(std::span<uint8_t> out, const RandomRead& primary, const RandomRead& fallback) {
  int last_errno = 0;
  Status first = read_fully(out, primary, last_errno);
  // A success, an end of data, or any failure other than ENOSYS is final. The fallback starts
  // again from the first byte of `out`.
  if (first.ok() || last_errno != ENOSYS) return first;
  return read_fully(out, fallback, last_errno);
}

Status system_random(std::span<uint8_t> out) {
  int urandom = -1;
  RandomRead from_getrandom = [](uint8_t* buffer, size_t length) {
    return ssize_t(getrandom(buffer, length, 0));
  };
  RandomRead from_urandom = [&urandom](uint8_t* buffer, size_t length) -> ssize_t {
    // The file is opened lazily, so it is only opened when the fallback actually runs. A failed
    // open returns -1 with open's errno left in place.
    if (urandom < 0) urandom = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (urandom < 0) return -1;
    return read(urandom, buffer, length);
  };
  Status status = fill_random(out, from_getrandom, from_urandom);
  if (urandom >= 0) close(urandom);
  return status;
}

}  // namespace tavro::support
