#pragma once
// Minisign public keys and signatures, verified with libsodium. A signature file holds an untrusted
// comment, the signature line (algorithm, key id, Ed25519 signature), the trusted comment and the global
// signature over signature and trusted comment. "Ed" signs the file itself, "ED" its BLAKE2b-512 hash.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace updater {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// The text of a public-key file: "untrusted comment: ..." and the base64 key line.
[[nodiscard]] Result<MinisignKey> parse_minisign_key(std::string_view file_text);
// The text of a signature file (four lines).
[[nodiscard]] Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Verifies the bytes readable from `fd` (from offset 0, whatever its position) against the signature:
// key id, the file signature, then the trusted comment's global signature.
[[nodiscard]] Status verify_minisign(const MinisignKey& key, const MinisignSignature& signature, int fd);
[[nodiscard]] Status verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                                     const std::filesystem::path& file);

// For the tests of minisign.cpp only.
namespace detail {

// Key id as minisign prints it: the little-endian number in upper-case hexadecimal.
[[nodiscard]] std::string key_id_text(const std::array<uint8_t, 8>& key_id);

}  // namespace detail

}  // namespace updater
