/*
 * Equips a browser profile's web context with a module for its web processes and keeps that module
 * told of the tiles' permissions. Installing points the context at the module's folder and
 * connects a handler that packs the state of the profile's tiles, keyed by page id, when web
 * processes are to be initialized. Later changes travel as messages to a running page, built from
 * the tile's spec, so the spec must be updated before a send. The test addresses are shared static
 * state, copied into a profile at installation.
 */
#include "platform/gtk/browser_gate.h"

#include <optional>

#include "platform/gtk/browser_tiles.h"
#include "platform/gtk/web_process_module.h"

namespace gtk_host {

extern const unsigned char tile_gate_module[];
extern const std::size_t tile_gate_module_size;

namespace {

std::vector<std::string>& public_addresses() {
  static std::vector<std::string> addresses;
  return addresses;
}

const std::optional<std::string>& gate_folder() {
  // The static runs module_folder once per program run; a failure is remembered too, so later
  // installs fail the same way.
  static const std::optional<std::string> folder =
      module_folder({.folder_prefix = "elvora-tile-gate", .file_name = "libelvora_tile_gate.so",
                     .bytes = {tile_gate_module, tile_gate_module_size}},
                    g_get_user_runtime_dir());
  return folder;
}

// A tile's lock patterns, for the gate's data.
GVariant* lock_patterns(const TileView& tile) {
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("as"));
  if (tile.spec.site_lock_domains)
    for (const std::string& pattern : *tile.spec.site_lock_domains) g_variant_builder_add(&patterns, "s", pattern.c_str());
  return g_variant_builder_end(&patterns);
}

// What a web process of the context starts with: each tile's permission and lock by page id, and the
// public addresses of tests.
void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
  auto* profile = static_cast<ProfileContext*>(data);
  GVariantBuilder pages;
  g_variant_builder_init(&pages, G_VARIANT_TYPE("a{t(bbas)}"));
  for (TileView* tile : profile->layer->all())
    if (tile->profile.get() == profile && tile->view)
      g_variant_builder_add(&pages, "{t(bb@as)}", webkit_web_view_get_page_id(tile->view), tile->spec.allow_local,
                            tile->spec.site_lock_domains.has_value(), lock_patterns(*tile));
  GVariantBuilder addresses;
  g_variant_builder_init(&addresses, G_VARIANT_TYPE("as"));
  for (const std::string& address : profile->public_addresses) g_variant_builder_add(&addresses, "s", address.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(a{t(bbas)}as)", &pages, &addresses));
}

}  // namespace

Status install_tile_gate(TileLayer& layer, ProfileContext& profile) {
  const std::optional<std::string>& folder = gate_folder();
  if (!folder) return fail("The browser's request gate could not be prepared.");
  profile.layer = &layer;
  profile.public_addresses = public_addresses();
  webkit_web_context_set_web_extensions_directory(profile.context, folder->c_str());
  // The handler keeps this pointer, so the profile must stay at its address while the connection
  // exists.
  g_signal_connect(profile.context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), &profile);
  return {};
}

void send_allow_local(TileView& tile) {
  webkit_web_view_send_message_to_page(tile.view, webkit_user_message_new("allow-local", g_variant_new_boolean(tile.spec.allow_local)),
                                       nullptr, nullptr, nullptr);
}

void send_site_lock(TileView& tile) {
  webkit_web_view_send_message_to_page(tile.view, webkit_user_message_new("site-lock", lock_patterns(tile)), nullptr,
                                       nullptr, nullptr);
}

void detail::set_tile_gate_public_addresses(std::vector<std::string> addresses) {
  public_addresses() = std::move(addresses);
}

}  // namespace gtk_host
