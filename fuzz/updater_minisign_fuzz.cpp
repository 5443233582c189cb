// Minisign keys and signatures as a manifest or a build setting may carry them: any text
// must give a key, a signature or a failure text, never a crash or an out-of-bounds read.
//
// Input: the first line is the announced version, the rest the text under test, read both
// as a decoded key or signature file and as the Base64 form the updater receives.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "services/updater/minisign.h"

using namespace tavro::services::updater;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t line_end = input.find('\n');
  std::string_view announced = input.substr(0, line_end);
  std::string_view text = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  (void)read_public_key(text);
  if (auto signature = read_signature(text)) {
    (void)check_signed_version(signature->trusted_comment, announced, false);
    (void)check_signed_version(signature->trusted_comment, announced, true);
  }
  (void)check_signed_version(text, announced, true);
  if (auto decoded = decode_base64_text(text)) {
    (void)read_public_key(*decoded);
    (void)read_signature(*decoded);
  }
  // The same text as key and signature: every step up to the Ed25519 checks is reached.
  (void)verify_update_signature(std::span<const uint8_t>(data, size), text, text, announced, false);
  return 0;
}
