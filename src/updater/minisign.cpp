/*
 * Reads minisign key and signature texts and checks a package against them. Both parsers split the
 * text into lines, decode the base64 and cut the bytes at fixed offsets, testing the exact size
 * before copying. verify_minisign then compares key ids, reads the package in chunks through
 * read_all, and checks two Ed25519 signatures: one for the package, one for the trusted comment.
 * Any failed stage returns at once, so success means that all of them passed.
 */
#include "updater/minisign.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "core/base64.h"

namespace updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

Status ensure_sodium() {
  // The static runs sodium_init once, even with several threads calling. It returns 1 if the
  // library was already initialised, so only a negative result is a failure.
  static const int status = sodium_init();
  if (status < 0) return fail("libsodium could not be initialised");
  return {};
}

// Lines without their "\n" or "\r\n"; a final newline ends the last line rather than opening another.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\r\nb\n" gives "a" and "b", and "a\n\n" gives "a" and an empty line. An extra blank line
  // thus changes the count that the parsers test. The views point into the text, which must
  // outlive them.
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies N bytes without looking at the size, so the caller must have checked that bytes holds at
// least N.
template <size_t N>
void copy_into(std::array<uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

// Feeds the file to sink in pieces of up to 65536 bytes. pread takes its own offset, so the
// descriptor's position neither matters nor moves; a short read just advances the offset by what
// arrived, and a read interrupted by a signal is tried again.
Status read_all(int fd, const std::function<Status(const uint8_t*, size_t)>& sink) {
  std::vector<uint8_t> buffer(1 << 16);
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("cannot read the package: {}", std::strerror(errno)));
    }
    if (n == 0) return {};
    TRY(sink(buffer.data(), static_cast<size_t>(n)));
    offset += n;
  }
}

}  // namespace

std::string detail::key_id_text(const std::array<uint8_t, 8>& key_id) {
  std::string out;
  // Starts at the last byte, as the id is stored lowest byte first: bytes 01 02 03 04 05 06 07 08
  // print as 0807060504030201. Testing before the decrement lets the unsigned index stop after 0.
  for (size_t i = key_id.size(); i-- > 0;) out += fmt::format("{:02X}", key_id[i]);
  return out;
}

Result<MinisignKey> parse_minisign_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
    return fail("expected an untrusted comment line and a key line");
  auto bytes = base64_decode(lines[1]);
  if (!bytes) return fail(fmt::format("the key line is not base64: {}", bytes.error()));
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the public key, which makes the
  // fixed offsets below valid.
  if (bytes->size() != 42) return fail("the key line does not hold a minisign key");
  if (bytes->substr(0, 2) != "Ed") return fail("the key is not an Ed25519 minisign key");
  MinisignKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.public_key, std::string_view(*bytes).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
    return fail("expected an untrusted comment, a signature, a trusted comment and a global signature");
  auto line = base64_decode(lines[1]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!line || line->size() != 74) return fail("the signature line does not hold a minisign signature");
  MinisignSignature signature;
  std::string_view algorithm = std::string_view(*line).substr(0, 2);
  // The two markers differ only in case, and this choice decides whether the hash or the file
  // itself is checked later.
  if (algorithm == "ED")
    signature.prehashed = true;
  else if (algorithm != "Ed")
    return fail("the signature uses an unknown algorithm");
  copy_into(signature.key_id, std::string_view(*line).substr(2, 8));
  copy_into(signature.signature, std::string_view(*line).substr(10, 64));
  // The prefix is cut off because the global signature covers only the text after it; one
  // character more or less would make that check fail.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail("the global signature line does not hold a signature");
  copy_into(signature.global_signature, *global);
  return signature;
}

Status verify_minisign(const MinisignKey& key, const MinisignSignature& signature, int fd) {
  TRY(ensure_sodium());
  // Compared first to give a clear message for the wrong key before any of the package is read.
  // Equal ids prove nothing by themselves; the signature checks do that.
  if (signature.key_id != key.key_id)
    return fail(fmt::format("the package was signed with key {}, not with the configured key {}",
                            detail::key_id_text(signature.key_id), detail::key_id_text(key.key_id)));
  int verified = -1;
  if (signature.prehashed) {
    crypto_generichash_state state;
    // No key and the largest output size, 64 bytes, give plain BLAKE2b-512. Hashing piece by piece
    // keeps memory use the same for a package of any size.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    TRY(read_all(fd, [&](const uint8_t* data, size_t size) -> Status {
      crypto_generichash_update(&state, data, size);
      return {};
    }));
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                           key.public_key.data());
  } else {
    // This form signs the file's own bytes and the verify call wants them in one block, so the
    // whole package is held in memory.
    std::vector<uint8_t> message;
    TRY(read_all(fd, [&](const uint8_t* data, size_t size) -> Status {
      message.insert(message.end(), data, data + size);
      return {};
    }));
    verified = crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                           key.public_key.data());
  }
  if (verified != 0) return fail("the package's signature does not verify");
  // The global signature covers the 64 signature bytes followed by the comment, so a 20-byte
  // comment makes an 84-byte message. This ties the comment to this one signature: a comment taken
  // from another release fails.
  std::vector<uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0)
    return fail("the signature's trusted comment does not verify");
  return {};
}

Status verify_minisign(const MinisignKey& key, const MinisignSignature& signature, const std::filesystem::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("cannot open {}: {}", file.string(), std::strerror(errno)));
  // The result is kept until the descriptor is closed, so it is released on success and failure
  // alike.
  Status verified = verify_minisign(key, signature, fd);
  close(fd);
  return verified;
}

}  // namespace updater
