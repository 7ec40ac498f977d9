/*
 * Keeps one preview record in a locked slot and ties it to its window by a fresh token. Opening
 * checks the file, empties the slot, stores the new record and then creates the window, whose page
 * address carries the token. Later calls present that token and find nothing once another preview
 * has taken the slot. Reading copies the record, while closing takes it out and deletes its PDF.
 */
#include "printing/print_preview.h"

#include <fmt/format.h>

#include <filesystem>

#include "canvas/access_policy.h"
#include "core/unicode_text.h"
#include "core/uuid.h"
#include "platform/main_thread_call.h"
#include "printing/print_pdf_folder.h"
#include "storage/file_io.h"

namespace {

constexpr const char* default_preview_title = "Canvas Print";

}  // namespace

namespace fs = std::filesystem;

namespace {

// The text after the last "." of the file name; a name whose only "." leads has none.
bool has_pdf_extension(const fs::path& file) {
  std::string name = file.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == "pdf";
}

Result<fs::path> checked_preview_file(const std::string& path) {
  fs::path file = TRY(canonicalize_existing_file(path));
  if (!has_pdf_extension(file)) return fail("Print preview is limited to PDF files.");
  std::error_code error;
  // Resolved because the file's path was canonicalized too: with a symbolic link in the folder's
  // own path, an unresolved root would not match. This fails when the folder does not exist.
  fs::path root = fs::canonical(print_pdf_dir(), error);
  if (error) return fail(fmt::format("Failed to resolve print preview directory: {}", system_error_text(error)));
  if (!path_lies_inside(file, root)) return fail("Print preview file is outside Elvora-managed preview storage.");
  return file;
}

std::string preview_title(const std::optional<std::string>& title) {
  // A missing title and one of nothing but whitespace both come out empty here and get the
  // default.
  std::string_view trimmed = title ? trim_unicode_whitespace(*title) : std::string_view();
  return trimmed.empty() ? std::string(default_preview_title) : std::string(trimmed);
}

// Posted, not waited for: a window operation never holds up a command.
void destroy_window_later(Host& host, const char* label) {
  // The pointer is captured, not the text, so `label` must outlive the queued call; the callers
  // pass constants.
  host.post_to_main([&host, label] {
    if (host.window_exists(label)) (void)host.window_destroy(label);
  });
}

}  // namespace

Json to_json(const PrintPreviewInfo& info) {
  Json out = Json::object();
  out["token"] = info.token;
  out["path"] = or_null(info.path);
  out["title"] = info.title;
  out["error"] = or_null(info.error);
  return out;
}

Result<std::optional<PrintPreviewState>> take_print_preview(PreviewPart& part, const std::optional<std::string>& token) {
  auto held = TRY(part.lock());
  if (!held->has_value() || (token && (*held)->token != *token)) return std::optional<PrintPreviewState>();
  // Moves the record out and empties the slot under one lock, so two callers cannot both get it. A
  // plain move would leave the slot engaged with moved-from strings.
  return std::exchange(*held, std::nullopt);
}

Result<std::optional<PrintPreviewState>> get_print_preview(PreviewPart& part, const std::string& token) {
  auto held = TRY(part.lock());
  if (!held->has_value() || (*held)->token != token) return std::optional<PrintPreviewState>();
  return *held;
}

void remove_preview_pdf(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec && fs::exists(path)) fmt::print(stderr, "[print-preview] Failed to remove {}: {}\n", path, ec.message());
}

Result<std::string> open_print_preview_window(PreviewPart& part, Host& host, const std::string& path,
                                              const std::optional<std::string>& title, const PrintTimings& timings) {
  // Checked before anything is ended, so a refused path leaves the current preview and its window
  // alone.
  const fs::path file = TRY(checked_preview_file(path));

  destroy_window_later(host, preview_window_label);
  if (auto previous = TRY(take_print_preview(part, std::nullopt)); previous && previous->path != file.string())
    remove_preview_pdf(previous->path);  // a preview of its own file keeps that file

  PrintPreviewState state{new_uuid_v4(), file.string(), preview_title(title)};
  const std::string token = state.token;
  {
    // The block gives the lock back before the wait below. close_print_preview takes the same lock
    // on the main thread, and holding it here would keep that thread from creating the window.
    auto held = TRY(part.lock());
    *held = std::move(state);
  }

  host::WindowSpec spec{.label = preview_window_label, .page = "/print-preview?token=" + token, .title = "Elvora",
                        .width = 1180, .height = 820, .min_width = 760, .min_height = 520};
  // Queued after the destruction above, so the old window has always gone when this runs.
  auto created = call_on_main(host, [&host, spec] { return host.window_create(spec); }, timings.main_thread_limit);
  // The record stays stored on this path, so a window created after the time-out still finds its
  // preview.
  if (!created) return fail(fmt::format("Failed to create print preview window: {}", main_thread_unavailable_text));
  if (!*created) return fail(fmt::format("Failed to create print preview window: {}", created->error()));
  return token;
}

Result<PrintPreviewInfo> get_print_preview_pdf(PreviewPart& part, const std::string& token) {
  auto found = TRY(get_print_preview(part, token));
  // An outdated token still gets a successful answer, with the reason in `error`; a failed Result
  // comes from the lock alone.
  if (!found) return PrintPreviewInfo{token, std::nullopt, default_preview_title, std::string(preview_gone_text)};
  return PrintPreviewInfo{found->token, found->path, found->title, std::nullopt};
}

Status close_print_preview(PreviewPart& part, Host& host, const std::string& token) {
  if (auto taken = TRY(take_print_preview(part, token))) remove_preview_pdf(taken->path);
  // The preview's own page asked: its window goes after this answer, not under the call.
  destroy_window_later(host, print_host_label);
  destroy_window_later(host, preview_window_label);
  return {};
}
