#pragma once
// Minisign public keys and signatures, and checking an artifact against them.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavro::services::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": over the BLAKE2b-512 digest of the artifact
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// Standard Base64 with canonical padding, and the decoded bytes must be UTF-8.
Result<std::string> decode_base64_text(std::string_view base64);

Result<MinisignPublicKey> read_public_key(std::string_view text);
Result<MinisignSignature> read_signature(std::string_view text);

// The "version:" field of the trusted comment against the announced version.
Status check_signed_version(std::string_view trusted_comment, std::string_view announced, bool require_signed_version);

// Everything: both Base64 texts, key ids, the signature, the global signature, the version.
Status verify_update_signature(std::span<const uint8_t> artifact, std::string_view signature_base64,
                               std::string_view pubkey_base64, std::string_view announced,
                               bool require_signed_version);

}  // namespace tavro::services::updater
