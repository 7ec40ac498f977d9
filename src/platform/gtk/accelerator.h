#pragma once
// Shortcut texts in the program's normalised form ("Ctrl+Shift+I") as GTK accelerators ("<Ctrl><Shift>I").
#include <string>
#include <string_view>

#include "core/result.h"

namespace gtk_host {

// Modifiers Ctrl, Shift, Alt and Cmd (the Super key), then one key: a single character, a key name of the
// program's table (Space, Escape, Enter, Delete, Tab, Backspace, ArrowUp/Down/Left/Right), a browser key
// name such as PageUp or F5, or a GDK key name. Fails with the service's message for anything else.
[[nodiscard]] Result<std::string> to_gtk_accelerator(std::string_view shortcut);

}  // namespace gtk_host
