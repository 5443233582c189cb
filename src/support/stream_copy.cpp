/*
 * Copies a block with SSE2 streaming stores where the target has SSE2, and with plain memcpy
 * elsewhere. The streaming path first copies up to 15 bytes to reach a 16-byte boundary in the
 * destination. It then moves 64 bytes per step with unaligned loads and aligned streaming stores,
 * copies the tail with memcpy, and ends with a fence.
 */
#include "support/stream_copy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro::support {

void copy_streaming(uint8_t* dest, const uint8_t* src, size_t size) {
#if defined(__SSE2__)
  constexpr size_t kSmall = 256;  // not worth the fence
  if (size < kSmall) {
    std::memcpy(dest, src, size);
    return;
  }
  // Bytes up to the next 16-byte boundary: 7 when the address's low four bits are 9, and 0 when it
  // is already aligned.
  size_t head = (16 - (reinterpret_cast<uintptr_t>(dest) & 15)) & 15;
  std::memcpy(dest, src, head);
  size_t i = head;
  for (; i + 64 <= size; i += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
    // _mm_stream_si128 needs a 16-byte aligned address; dest + head is aligned, and i advances by
    // 64, so every store stays aligned.
    _mm_stream_si128(reinterpret_cast<__m128i*>(dest + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dest + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dest + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dest + i + 48), d);
  }
  std::memcpy(dest + i, src + i, size - i);
  _mm_sfence();  // streaming stores are not ordered with the others
#else
  std::memcpy(dest, src, size);
#endif
}

}  // namespace tavro::support
