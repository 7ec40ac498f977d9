#pragma once
// Opening addresses and files with the system's default program, never through a shell.
#include <string>
#include <string_view>

#include "core/result.h"

namespace gtk_host {

// Launches the default handler of `uri`; the error is the system's text.
[[nodiscard]] Status launch_default_for_uri(const std::string& uri);

[[nodiscard]] Status shell_open(std::string_view address);

// A clicked new-window link of the page in window `label`: opened when that window may use the shell
// plugin's open, silently dropped otherwise (as the page's own call would be refused).
void open_link_from_page(std::string_view label, std::string_view address);

}  // namespace gtk_host
