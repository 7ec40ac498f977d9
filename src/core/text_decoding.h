#pragma once
// One decoder for every text read from files and child processes: UTF-8, or UTF-16 in either byte order
// chosen by a byte-order mark or by the pattern of zero bytes at the start. It never fails; whatever does not
// decode cleanly becomes U+FFFD.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

// Chooses the encoding from at most the first 256 bytes, drops a byte-order mark and decodes.
[[nodiscard]] std::string decode_text_bytes(std::string_view bytes);

// UTF-16 in the given byte order; a final odd byte is dropped, unpaired surrogates become U+FFFD.
[[nodiscard]] std::string decode_utf16_bytes(std::string_view bytes, bool little_endian);

// UTF-8 with each maximal ill-formed subpart replaced by one U+FFFD (no mark or UTF-16 detection).
[[nodiscard]] std::string decode_utf8_replacing(std::string_view bytes);

// True when decoding gives back exactly the same bytes, so writing the text restores the file unchanged:
// valid UTF-8, no byte-order mark and not taken for UTF-16.
[[nodiscard]] bool decodes_losslessly(std::string_view bytes);

// The whole file's bytes; "Failed to read {path}: {system text}" when it cannot be read.
[[nodiscard]] Result<std::string> read_workspace_bytes(const std::filesystem::path& path);

// The whole file, decoded by decode_text_bytes; the error of read_workspace_bytes.
[[nodiscard]] Result<std::string> read_workspace_text(const std::filesystem::path& path);
