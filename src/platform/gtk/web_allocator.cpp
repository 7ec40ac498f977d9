/*
 * Points a web context at a folder holding the embedded allocator module, which module_folder
 * writes out or finds already there.
 */
#include "platform/gtk/web_allocator.h"

#include "platform/gtk/web_process_module.h"

namespace gtk_host {

extern const unsigned char web_allocator_module[];
extern const std::size_t web_allocator_module_size;

void install_web_allocator(WebKitWebContext* context) {
  // Worked out on the first call only: later contexts get the same folder, or the same failure.
  static const std::optional<std::string> folder =
      module_folder({.folder_prefix = "elvora-web-allocator", .file_name = "libelvora_web_allocator.so",
                     .bytes = {web_allocator_module, web_allocator_module_size}},
                    g_get_user_runtime_dir());
  if (folder) webkit_web_context_set_web_extensions_directory(context, folder->c_str());
}

}  // namespace gtk_host
