#pragma once
#include <string>

// A random UUID version 4 in the lower-case hyphenated form.
[[nodiscard]] std::string new_uuid_v4();
