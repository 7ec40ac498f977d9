#include "platform/gtk/browser_gate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/gtk/browser_tiles.h"

namespace gtk_host {

extern const unsigned char tile_gate_module[];
extern const std::size_t tile_gate_module_size;

namespace {

std::vector<std::string>& public_addresses() {
  static std::vector<std::string> addresses;
  return addresses;
}

// A folder of this run's own (mode 0700), holding only the module; removed when the program ends.
struct GateFolder {
  std::optional<std::string> path;
  ~GateFolder() {
    if (path) {
      std::error_code ignored;
      std::filesystem::remove_all(*path, ignored);
    }
  }
};

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::optional<std::string> write_module() {
  std::string pattern = std::string(g_get_user_runtime_dir()) + "/elvora-tile-gate-XXXXXX";
  if (!mkdtemp(pattern.data())) return std::nullopt;
  const std::string file = pattern + "/libelvora_tile_gate.so";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool written = fd >= 0 && write_all(fd, tile_gate_module, tile_gate_module_size);
  if (fd >= 0) written = ::close(fd) == 0 && written;
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return std::nullopt;
  }
  return pattern;
}

const std::optional<std::string>& gate_folder() {
  static GateFolder folder{write_module()};
  return folder.path;
}

// What a web process of the context starts with: each tile's permission by page id, and the public
// addresses of tests.
void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
  auto* profile = static_cast<ProfileContext*>(data);
  GVariantBuilder pages;
  g_variant_builder_init(&pages, G_VARIANT_TYPE("a{tb}"));
  for (TileView* tile : profile->layer->all())
    if (tile->profile.get() == profile && tile->view)
      g_variant_builder_add(&pages, "{tb}", webkit_web_view_get_page_id(tile->view), tile->spec.allow_local);
  GVariantBuilder addresses;
  g_variant_builder_init(&addresses, G_VARIANT_TYPE("as"));
  for (const std::string& address : profile->public_addresses) g_variant_builder_add(&addresses, "s", address.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(a{tb}as)", &pages, &addresses));
}

}  // namespace

Status install_tile_gate(TileLayer& layer, ProfileContext& profile) {
  const std::optional<std::string>& folder = gate_folder();
  if (!folder) return fail("The browser's request gate could not be prepared.");
  profile.layer = &layer;
  profile.public_addresses = public_addresses();
  webkit_web_context_set_web_extensions_directory(profile.context, folder->c_str());
  g_signal_connect(profile.context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), &profile);
  return {};
}

void send_allow_local(TileView& tile) {
  webkit_web_view_send_message_to_page(tile.view, webkit_user_message_new("allow-local", g_variant_new_boolean(tile.spec.allow_local)),
                                       nullptr, nullptr, nullptr);
}

void detail::set_tile_gate_public_addresses(std::vector<std::string> addresses) {
  public_addresses() = std::move(addresses);
}

}  // namespace gtk_host
