/*
 * Makes signing keys, public key files and signature files in memory for the updater tests.
 * SigningKey::make draws the key pair and key id, and signature_file uses that key twice: once
 * over the content or its hash, and once over that signature joined with the trusted comment.
 * SignatureParts and the optional key id let a test vary one part while the rest stays consistent.
 */
#pragma once
// Minisign keys and signature files made with libsodium, the way the minisign tool writes them.
#include <sodium.h>

#include <array>
#include <string>

#include "core/base64.h"

namespace updater_test {

struct SigningKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

  static SigningKey make() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and make can be called repeatedly.
    if (sodium_init() < 0) std::abort();
    SigningKey key;
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    randombytes_buf(key.key_id.data(), key.key_id.size());
    return key;
  }

  [[nodiscard]] std::string public_file() const {
    // The encoded bytes are 2 for the algorithm, 8 for the key id and 32 for the key, 42 in all.
    std::string line = "Ed" + bytes(key_id) + bytes(public_key);
    return "untrusted comment: minisign public key\n" + base64_encode(line) + "\n";
  }

  [[nodiscard]] std::string sign(std::string_view message) const {
    std::array<uint8_t, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                         secret_key.data());
    return bytes(signature);
  }

  template <size_t N>
  static std::string bytes(const std::array<uint8_t, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
};

struct SignatureParts {
  bool prehashed = true;
  std::string trusted_comment = "timestamp:1797000000\tfile:elvora\thashed";
};

inline std::string blake2b512(std::string_view data) {
  // The largest generichash output is 64 bytes, the 512 bits wanted here; the null key makes it a
  // plain hash.
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash(reinterpret_cast<uint8_t*>(digest.data()), digest.size(),
                     reinterpret_cast<const uint8_t*>(data.data()), data.size(), nullptr, 0);
  return digest;
}

// The signature file for `content` made with `key`; `as_key_id` claims another key's id.
inline std::string signature_file(const SigningKey& key, std::string_view content, const SignatureParts& parts = {},
                                  const std::array<uint8_t, 8>* as_key_id = nullptr) {
  std::string signature = key.sign(parts.prehashed ? blake2b512(content) : std::string(content));
  // "ED" announces a signature over the hash, "Ed" one over the content itself. With `as_key_id`
  // only the 8 id bytes change; the signature is still made by `key`.
  std::string line = std::string(parts.prehashed ? "ED" : "Ed") + SigningKey::bytes(as_key_id ? *as_key_id : key.key_id) + signature;
  std::string global = key.sign(signature + parts.trusted_comment);
  return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) + "\ntrusted comment: " +
         parts.trusted_comment + "\n" + base64_encode(global) + "\n";
}

}  // namespace updater_test
