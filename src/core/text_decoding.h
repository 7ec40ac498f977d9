#pragma once
// One decoder for every text read from files and child processes: UTF-8, or UTF-16 in either byte order
// chosen by a byte-order mark or by the pattern of zero bytes at the start. It never fails; whatever does not
// decode cleanly becomes U+FFFD.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

// How file bytes hold their text, as the decoder below tells it.
enum class TextEncoding { utf8, utf8_bom, utf16le, utf16be, utf16le_bom, utf16be_bom };

// Chooses the encoding from at most the first 256 bytes, drops a byte-order mark and decodes.
[[nodiscard]] std::string decode_text_bytes(std::string_view bytes);

// The bytes of a UTF-8 text in `encoding`, a byte-order mark first where the encoding has one.
[[nodiscard]] std::string encode_text(std::string_view text, TextEncoding encoding);

// The decoded text of bytes that `encode_text` gives back exactly, with their encoding; none for bytes
// that decoding changes (invalid sequences, unpaired surrogates, an odd final byte).
struct ExactText {
  std::string text;
  TextEncoding encoding = TextEncoding::utf8;
};
[[nodiscard]] std::optional<ExactText> decode_exactly(std::string_view bytes);

// "utf-8", "utf-8-bom", "utf-16le", "utf-16be", "utf-16le-bom", "utf-16be-bom", and back.
[[nodiscard]] std::string_view text_encoding_name(TextEncoding encoding);
[[nodiscard]] std::optional<TextEncoding> text_encoding_named(std::string_view name);

// True when decoding gives back exactly the same bytes, so writing the text restores the file unchanged:
// valid UTF-8, no byte-order mark and not taken for UTF-16.
[[nodiscard]] bool decodes_losslessly(std::string_view bytes);

// The whole file's bytes; "Failed to read {path}: {system text}" when it cannot be read. With
// `follow_link` false, a symbolic link as the last name fails instead of being followed.
[[nodiscard]] Result<std::string> read_workspace_bytes(const std::filesystem::path& path, bool follow_link = true);

// The whole file, decoded by decode_text_bytes; the error of read_workspace_bytes.
[[nodiscard]] Result<std::string> read_workspace_text(const std::filesystem::path& path);

// For the tests of text_decoding.cpp only.
namespace detail {

// Chooses the encoding from a byte-order mark or from the zero bytes among at most the first 256 bytes.
[[nodiscard]] TextEncoding text_encoding_of(std::string_view bytes);

}  // namespace detail
