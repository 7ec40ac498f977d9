// The commands that only hand something to a tile: shortcuts, find, downloads, permissions, clearing data,
// stacking and shape; and saving a page's HTML.
#include <fmt/format.h>

#include <filesystem>

#include "browser/accelerator_keys.h"
#include "browser/permission_store.h"
#include "browser/tile_commands.h"
#include "browser/tile_steps.h"
#include "canvas/access_policy.h"
#include "core/text.h"
#include "storage/file_io.h"

namespace tiles {
namespace {

// Maps the toolkit's key names to the keys accelerator_name takes. Several names share one key:
// Shift+Tab arrives as "ISO_Left_Tab", the keypad's 0 as "KP_Insert" while Num Lock is off, and
// "equal" counts as plus. A name outside the table gives other.
TileKey tile_key(const std::string& name) {
  static const std::map<std::string, TileKey, std::less<>> keys = {
      {"F12", TileKey::f12},       {"Tab", TileKey::tab},          {"ISO_Left_Tab", TileKey::tab},
      {"n", TileKey::n},           {"Delete", TileKey::del},       {"KP_Delete", TileKey::del},
      {"0", TileKey::digit0},      {"KP_0", TileKey::numpad0},     {"KP_Insert", TileKey::numpad0},
      {"equal", TileKey::plus},    {"plus", TileKey::plus},        {"KP_Add", TileKey::numpad_plus},
      {"minus", TileKey::minus},   {"KP_Subtract", TileKey::numpad_minus},
      {"t", TileKey::t},           {"w", TileKey::w},              {"l", TileKey::l},
      {"r", TileKey::r},           {"p", TileKey::p},              {"s", TileKey::s},
  };
  // Shift or Caps Lock turns "t" into "T", so one-letter names are lowered; longer ones keep their
  // case to match entries such as "KP_0".
  std::string lowered = name.size() == 1 ? ascii_lower(name) : name;
  auto it = keys.find(lowered);
  return it == keys.end() ? TileKey::other : it->second;
}

// Two different misses: a lock that cannot be taken is an error, a label without a record is a
// null pointer, which callers must test. The shared pointer keeps the store alive after the lock
// is released.
Result<std::shared_ptr<host::SitePermissions>> permissions_of(BrowserContext& context, const std::string& label) {
  return context.permissions.with([&](auto& map) -> std::shared_ptr<host::SitePermissions> {
    auto it = map.find(label);
    return it == map.end() ? nullptr : it->second;
  });
}

}  // namespace

Status register_accelerator_keys(BrowserContext& context, const std::string& label) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  // The callback outlives this call, so it copies the label and keeps a reference to the host,
  // which must live as long as the watch. It returns false for a press that makes no accelerator
  // and true once the event is emitted.
  context.host.tile_watch_keys(label, [&host = context.host, label](const host::KeyPress& press) {
    auto name = accelerator_name(tile_key(press.key), press.ctrl, press.shift);
    if (!name) return false;
    host.emit("browser-accelerator:" + label, Json(std::string(*name)));
    return true;
  });
  return {};
}

Status show_panel(BrowserContext& context, const std::string& label, Panel panel) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  if (panel == Panel::find)
    context.host.tile_show_find(label);
  else
    context.host.tile_show_downloads(label);
  return {};
}

// A well-formed label is refused too; a malformed one gets the label error instead.
Status open_devtools(const std::string& label) {
  TRY(check_label(label));
  return fail("Developer tools are only available in local debug builds.");
}

Result<Json> list_permissions(BrowserContext& context, const std::string& label) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  auto store = TRY(permissions_of(context, label));
  // The tile exists before create has recorded its permission store, so a lookup in between finds
  // a null pointer.
  if (!store) return fail("channel closed");
  return store->list();
}

Status set_permission(BrowserContext& context, const std::string& label, const std::string& kind,
                      const std::string& origin, const std::string& state) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  // Kind and state are both validated before the store is touched. The kind goes through its
  // number and back, so the store receives the name from permission_kind_name; the state is passed
  // on as given.
  int number = TRY(permission_kind_from_text(kind));
  TRY(permission_state_from_text(state));
  auto store = TRY(permissions_of(context, label));
  if (!store) return fail("channel closed");
  return store->set(origin, permission_kind_name(number), state);
}

Status clear_data(BrowserContext& context, const std::string& label) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  OneShot<Status> cleared;
  context.host.tile_clear_data(label, answer_into(cleared));
  return flatten(await_answer(cleared, context.limits.host_step, "Clearing browsing data timed out.",
                              "Clearing browsing data stopped: the tile closed."));
}

// Writes the given HTML without contacting the tile: the label is checked for its shape, and the
// tile need not exist.
Status save_page(const std::string& label, const std::string& destination, const std::string& html) {
  TRY(check_label(label));
  std::string_view name = destination;
  // The extension comes from the last path component, so a dot in a folder name does not count:
  // "/a.html/page" has none. "/a/Page.HTM" gives "htm", and ".html", whose dot comes first, is
  // refused.
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind('.');
  std::string extension = dot == std::string_view::npos || dot == 0 ? "" : ascii_lower(name.substr(dot + 1));
  if (extension != "html" && extension != "htm")
    return fail("Browser page export is limited to .html and .htm destinations.");
  TRY(canonicalize_parent_dir(destination));
  // Written beside the destination and renamed over it: a failed write leaves an existing file intact.
  return replace_file_atomically(destination, html);
}

Status print_to_pdf(BrowserContext& context, const std::string& label, const std::string& destination) {
  TRY(check_label(label));
  // From here on the path returned by the check is used, not the caller's text.
  std::string path = TRY(check_export_destination(destination));
  std::string_view name = path;
  if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || ascii_lower(name.substr(dot + 1)) != "pdf")
    return fail("Browser PDF export is limited to .pdf destinations.");
  TRY(require_tile(context, label));
  // Printed beside the destination first: a failed print leaves an existing file as it was, and the rename
  // replaces a link at the destination instead of writing through it.
  std::filesystem::path target(path);
  // In the same folder, so that the rename stays within one file system: "/a/x.pdf" is printed to
  // "/a/.x.pdf.printing.pdf".
  std::filesystem::path staging = target.parent_path() / ("." + target.filename().string() + ".printing.pdf");
  host::PdfPrintOutcome outcome = context.host.print_webview_to_pdf(label, host::letter_page_setup, staging, context.limits.pdf);
  switch (outcome.end) {
    case host::PdfPrintEnd::printed: break;
    case host::PdfPrintEnd::webview_missing: return fail(webview_not_found_text);
    case host::PdfPrintEnd::timed_out: return fail("printToPDF timed out after 30s");
    case host::PdfPrintEnd::closed: return fail("CDP channel closed");
    case host::PdfPrintEnd::failed: return fail(outcome.error);
  }
  std::error_code error;
  std::filesystem::rename(staging, target, error);
  if (error) {
    std::filesystem::remove(staging, error);
    return fail(system_error_text(error));
  }
  return {};
}

Status raise(BrowserContext& context, const std::string& label) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  context.host.tile_raise(label);
  return {};
}

Result<std::vector<std::string>> place_all(BrowserContext& context, std::vector<host::TilePlace> places) {
  // The labels are checked before a tile is moved: one malformed label refuses the whole batch.
  for (const host::TilePlace& place : places) TRY(check_label(place.label));
  std::vector<std::string> missing;
  // Places without a tile are taken out and reported, which is not a failure: of three labels with
  // one closed, two are placed and one is returned. With none left the host is not called.
  std::erase_if(places, [&](const host::TilePlace& place) {
    if (context.host.tile_exists(place.label)) return false;
    missing.push_back(place.label);
    return true;
  });
  if (!places.empty()) context.host.tile_place_all(std::move(places));
  return missing;
}

Status set_rounded_corners(BrowserContext& context, const std::string& label, int radius) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  context.host.tile_set_rounded_corners(label, radius);
  return {};
}

}  // namespace tiles
