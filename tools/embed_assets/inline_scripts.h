#pragma once
// The inline scripts of an HTML document, as a browser's policy check sees them.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

// The text of every <script> element without a src attribute, in document order: the exact characters
// between the start and end tags, with CRLF and lone CR turned into LF as the HTML parser does. Comments
// are skipped. Fails on a script element that is never closed.
[[nodiscard]] Result<std::vector<std::string>> inline_scripts(std::string_view html);
