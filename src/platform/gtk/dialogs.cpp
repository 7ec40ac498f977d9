// plugin:dialog|open, plugin:dialog|save and plugin:fs|read_file, which may read only what this
// window's open dialog returned in this run.
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/framework_errors.h"
#include "core/task_pool.h"
#include "platform/gtk/app_window.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/plugins.h"

namespace gtk_host {
namespace {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The defaults stand for whatever the page leaves out or passes as null.
struct DialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  std::optional<std::string> title;
};

// Checks the page's options by hand, so that a member of the wrong type is answered as an invalid
// argument instead of throwing from the JSON library. Absent options give the defaults.
Result<DialogOptions> read_options(PluginCall& call) {
  DialogOptions options;
  const Json* given = TRY(call.member("options"));
  if (!given) return options;
  auto invalid = [&call](std::string reason) {
    return fail(framework_errors::invalid_argument(call.operation, "options", reason));
  };
  if (!given->is_object()) return invalid("expected an object");
  // A missing or null member leaves `out` as it was; only a value of another type is an error.
  auto flag = [&](const char* key, bool& out) -> Status {
    auto it = given->find(key);
    if (it == given->end() || it->is_null()) return {};
    if (!it->is_boolean()) return invalid(fmt::format("{} must be a boolean", key));
    out = it->get<bool>();
    return {};
  };
  auto text = [&](const char* key, std::optional<std::string>& out) -> Status {
    auto it = given->find(key);
    if (it == given->end() || it->is_null()) return {};
    if (!it->is_string()) return invalid(fmt::format("{} must be a string", key));
    out = it->get<std::string>();
    return {};
  };
  TRY(flag("multiple", options.multiple));
  TRY(flag("directory", options.directory));
  TRY(text("defaultPath", options.default_path));
  TRY(text("title", options.title));
  if (auto filters = given->find("filters"); filters != given->end() && !filters->is_null()) {
    if (!filters->is_array()) return invalid("filters must be a list");
    for (const Json& filter : *filters) {
      if (!filter.is_object()) return invalid("a filter must be an object");
      FileFilter parsed;
      // A filter without a usable name is kept with an empty one, whereas its extensions are
      // required.
      if (auto name = filter.find("name"); name != filter.end() && name->is_string()) parsed.name = name->get<std::string>();
      auto extensions = filter.find("extensions");
      if (extensions == filter.end() || !extensions->is_array()) return invalid("a filter needs its extensions");
      for (const Json& extension : *extensions) {
        if (!extension.is_string()) return invalid("an extension must be a string");
        parsed.extensions.push_back(extension.get<std::string>());
      }
      options.filters.push_back(std::move(parsed));
    }
  }
  return options;
}

// "png" matches a.png and A.PNG alike.
std::string case_insensitive_pattern(std::string extension) {
  // ".png" and "png" give the same pattern, and an empty extension or "*" matches every file.
  if (extension.starts_with('.')) extension.erase(0, 1);
  if (extension.empty() || extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    // The cast to unsigned char is needed because the C functions are undefined for negative
    // values, which bytes above 127 can be.
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Letters become a pair and other characters stay: "mp4" gives "*.[mM][pP]4". Glob characters
    // are put in brackets so that they lose their special meaning.
    if (lower != upper)
      pattern += fmt::format("[{}{}]", lower, upper);
    else if (c == '[' || c == ']' || c == '*' || c == '?')
      pattern += fmt::format("[{}]", c);
    else
      pattern += c;
  }
  return pattern;
}

// The folder the user last saved into in this run (dialogs run on the main thread only).
std::filesystem::path last_save_folder;

// Where a save dialog opens when its proposed path names no folder (pages propose a file name alone):
// the last folder saved into, else the documents folder, else home; never the program's working folder,
// which GTK would show.
std::optional<std::filesystem::path> user_save_folder() {
  // The overload with an error code makes an unreadable folder count as no folder instead of
  // throwing.
  std::error_code ec;
  // GLib returns null when no documents folder is set up; the empty path made from it is skipped
  // below.
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  for (const std::filesystem::path& folder :
       {last_save_folder, std::filesystem::path(documents ? documents : ""), std::filesystem::path(g_get_home_dir())}) {
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) return folder;
  }
  return std::nullopt;
}

// Sets the filters, then the folder and the proposed name. The default path may be a folder, a
// full file path or a bare file name, and each is handled differently.
void apply_options(GtkFileChooser* chooser, const DialogOptions& options, bool save) {
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
  std::filesystem::path path(options.default_path.value_or(""));
  std::error_code ec;
  // An existing folder is opened as it is, with no file name proposed.
  if (!path.empty() && std::filesystem::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // "/tmp/a.pdf" opens /tmp when that folder exists. A bare "a.pdf", or a path whose folder is
  // missing, falls back to the user's save folder in a save dialog; an open dialog is left to
  // choose its own start.
  if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ec))
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  else if (auto folder = save ? user_save_folder() : std::nullopt)
    gtk_file_chooser_set_current_folder(chooser, folder->c_str());
  if (save && path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

// What the response handler needs once the call is over. It holds the window's label and serial
// instead of a pointer, because the window can close while the dialog is up.
struct PendingDialog {
  GtkHost* host;
  std::string label;
  uint64_t serial;
  bool open;
  bool multiple;
  Responder respond;
};

// GTK hands over both the list and each name in it, so the names are freed one by one and then the
// list.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(names);
  return paths;
}

// Takes ownership of the pending record, which is freed on every way out. The paths must be read
// before the dialog is destroyed.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  // Destroying a native dialog doesn't drop the reference held since its creation, so the unref
  // has to follow.
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);

  // Only an accepted save moves the remembered folder; a cancelled one has no paths.
  if (!pending->open && !paths.empty()) last_save_folder = std::filesystem::path(paths.front()).parent_path();
  if (pending->open) {
    AppWindow* window = pending->host->find_window(pending->label);
    // The serial must match as well as the label, so that a later window under the same label
    // doesn't gain the right to read files chosen in an earlier one. These paths are what
    // `fs_read_file` checks against.
    if (window && window->serial == pending->serial) window->dialog_paths.insert(paths.begin(), paths.end());
  }
  // Cancelling answers null, not an error. With `multiple` the answer is a list even for one file;
  // otherwise it is a single string.
  if (paths.empty()) return pending->respond(Json(nullptr));
  if (pending->open && pending->multiple) return pending->respond(Json(paths));
  pending->respond(Json(paths.front()));
}

// Shows the dialog and returns at once; the answer comes later from `on_response`. Options that
// fail to parse are answered here, before any dialog exists.
void run_dialog(PluginCall& call, bool open) {
  auto options = read_options(call);
  if (!options) return call.respond(fail(options.error()));
  GtkFileChooserAction action = !open ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
  // A window that hasn't been revealed isn't used as the parent.
  GtkWindow* parent = call.window.revealed() ? GTK_WINDOW(call.window.window) : nullptr;
  const char* accept = !open ? "_Save" : options->directory ? "_Select" : "_Open";
  const char* title = options->title ? options->title->c_str() : (open ? "Open" : "Save");
  GtkFileChooserNative* dialog = nullptr;
  // `release` passes the spare's reference on to this dialog, and `on_response` drops it as for a
  // new one. The spare was made with a plain title and no parent, so both are set now; its action
  // and buttons already suit saving.
  if (!open && call.window.spare_save_dialog) {
    dialog = call.window.spare_save_dialog.release();
    gtk_native_dialog_set_title(GTK_NATIVE_DIALOG(dialog), title);
    gtk_native_dialog_set_transient_for(GTK_NATIVE_DIALOG(dialog), parent);
  } else {
    dialog = gtk_file_chooser_native_new(title, parent, action, accept, "_Cancel");
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, open && options->multiple);
  if (!open) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  apply_options(chooser, *options, !open);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Owned by the signal handler from here on, which wraps it in a unique_ptr when the user
  // responds.
  auto* pending = new PendingDialog{&call.host, call.window.label(), call.window.serial, open, options->multiple,
                                    call.respond};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Answers the file as a JSON array of numbers, so a file holding "AB" gives [65, 66] and an empty
// file gives an empty array. It reads the whole file into memory and is meant for the blocking
// pool.
Result<Json> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("failed to open file at path: {} with error: {}", path, std::strerror(errno)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(fmt::format("failed to read file at path: {}", path));
  Json values = Json::array();
  auto& array = values.get_ref<Json::array_t&>();
  array.reserve(bytes.size());
  // Reading each byte as unsigned keeps it within 0 to 255; a signed char would turn 255 into -1.
  for (unsigned char byte : bytes) array.emplace_back(static_cast<int>(byte));
  return values;
}

}  // namespace

void dialog_open(PluginCall& call) { run_dialog(call, true); }
void dialog_save(PluginCall& call) { run_dialog(call, false); }

// Builds a save dialog ahead of time for `run_dialog` to take. It does nothing while an unused one
// is waiting, and a used one isn't replaced until this is called again.
void prepare_save_dialog(AppWindow& window) {
  if (!window.spare_save_dialog)
    window.spare_save_dialog.reset(gtk_file_chooser_native_new("Save", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
}

// The path must be one that `on_response` recorded for this window. Choosing a folder records the
// folder's own path, not the files inside it. The check is done here, before the spawn, so that
// the pool thread works on a copied path and never touches the window.
void fs_read_file(PluginCall& call) {
  auto path = call.text("path");
  if (!path) return call.respond(fail(path.error()));
  if (!call.window.dialog_paths.contains(*path))
    return call.respond(fail(fmt::format("forbidden path: {} (not chosen in this window's open dialog)", *path)));
  blocking_pool().spawn([path = *path, respond = call.respond] { respond(read_bytes(path)); });
}

}  // namespace gtk_host
