#include "support/stream_copy.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::support {
namespace {

// Every size around the small-copy limit and the 64-byte blocks, at every alignment of
// both ends: the unaligned head and the tail are where a copy goes wrong.
TEST(CopyStreaming, CopiesExactlyTheBytesAtAnyAlignment) {
  std::vector<uint8_t> src(20000);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 31 + 7);
  for (size_t size : {0, 1, 15, 16, 63, 64, 255, 256, 257, 319, 320, 1000, 4103, 16384}) {
    for (size_t dest_offset = 0; dest_offset < 17; ++dest_offset) {
      for (size_t src_offset : {0, 3, 16}) {
        std::vector<uint8_t> dest(size + 64, 0xEE);
        copy_streaming(dest.data() + dest_offset, src.data() + src_offset, size);
        std::vector<uint8_t> expected(size + 64, 0xEE);
        std::copy_n(src.begin() + long(src_offset), size, expected.begin() + long(dest_offset));
        ASSERT_EQ(dest, expected) << "size " << size << ", dest offset " << dest_offset << ", src offset "
                                  << src_offset;
      }
    }
  }
}

}  // namespace
}  // namespace tavro::support
