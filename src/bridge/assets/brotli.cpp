/*
 * Decompresses one whole Brotli stream into a string using the streaming decoder, doubling the
 * output buffer until the decoder reports success.
 */
#include "bridge/assets/brotli.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tavro::bridge {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  // Starts at the compressed size and doubles; pages compress a few times over.
  std::string out(std::max<size_t>(stream.size(), 64), '\0');
  size_t written = 0;
  const uint8_t* next_in = stream.data();
  size_t avail_in = stream.size();
  for (;;) {
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + written;
    size_t avail_out = out.size() - written;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_out is the room still unused, so this is the total written so far; the next pass
    // resumes there after a resize.
    written = out.size() - avail_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Success with input still left means there are bytes after the end of the stream.
        if (avail_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ended early
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace tavro::bridge
