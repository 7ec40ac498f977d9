/*
 * Gives a web context the folder of the web process modules embedded in the program, and the app's
 * origin as their start-up data.
 */
#include "platform/gtk/app_web_process.h"

#include <array>

#include "config/app_config.h"
#include "platform/gtk/web_process_module.h"

namespace gtk_host {

// The arrays have no bound here, so sizeof cannot measure them and each size comes as its own
// symbol.
extern const unsigned char web_allocator_module[];
extern const std::size_t web_allocator_module_size;
extern const unsigned char page_bridge_module[];
extern const std::size_t page_bridge_module_size;

bool install_app_web_process_modules(WebKitWebContext* context) {
  // Runs on the first call only. A failure is kept too: later contexts get false without another
  // try.
  static const std::optional<std::string> folder = [] {
    const std::array<EmbeddedModule, 2> modules{{
        {.folder_prefix = "elvora-app-pages", .file_name = "libelvora_web_allocator.so",
         .bytes = {web_allocator_module, web_allocator_module_size}},
        {.folder_prefix = "elvora-app-pages", .file_name = "libelvora_page_bridge.so",
         .bytes = {page_bridge_module, page_bridge_module_size}},
    }};
    return module_folder(modules, g_get_user_runtime_dir());
  }();
  if (!folder) return false;
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(std::string(config::app_origin).c_str()));
  return true;
}

}  // namespace gtk_host
