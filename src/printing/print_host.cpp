#include "printing/print_host.h"

#include <fmt/format.h>

#include "config/asset_scope.h"
#include "core/oneshot.h"
#include "platform/main_thread_call.h"

namespace {

using Outcome = OneShot<Status>;

// On the main thread, `delay` after the dialog `id` became ready: shows it, if it is still there, and
// sends the outcome. Only the first outcome of a print reaches it.
void show_dialog_later(Host& host, Outcome::Sender sender, uint64_t id, std::chrono::milliseconds delay) {
  host.post_to_main_after(delay, [&host, sender, id] {
    if (host.window_id(print_host_label) != id) {
      sender.send(fail("Print host webview was not found"));
      return;
    }
    Status shown = host.print_dialog_show(print_host_label);
    sender.send(shown ? shown : fail(fmt::format("Failed to open print dialog: {}", shown.error())));
  });
}

// The dialog's spec; its ready handler holds the only senders, so the channel closes with the dialog.
host::PrintDialogSpec dialog_spec(Host& host, Outcome& outcome, const PrintPreviewState& preview, std::string uri,
                                  std::chrono::milliseconds delay) {
  host::PrintDialogSpec spec{.label = print_host_label, .transient_for = preview_window_label,
                             .document_uri = std::move(uri), .job_title = preview.title, .on_ready = nullptr};
  spec.on_ready = [&host, sender = outcome.sender(), delay] {
    if (auto id = host.window_id(print_host_label)) show_dialog_later(host, sender, *id, delay);
  };
  return spec;
}

}  // namespace

Result<std::string> detail::pdf_file_url(const std::filesystem::path& path) {
  if (!path.is_absolute()) return fail(fmt::format("Invalid PDF path: {}", path.string()));
  std::string url = "file://";
  for (const std::filesystem::path& segment : path.relative_path()) {
    url += '/';
    url += config::encode_uri_component(segment.string());
  }
  return url;
}

Status print_preview_pdf(PreviewPart& part, Host& host, const std::string& token, const PrintTimings& timings) {
  auto preview = TRY(get_print_preview(part, token));
  if (!preview) return fail(preview_gone_text);
  std::string uri = TRY(detail::pdf_file_url(preview->path));

  Outcome outcome;
  auto created = call_on_main(
      host,
      [&host, spec = dialog_spec(host, outcome, *preview, std::move(uri), timings.dialog_delay)]() -> Result<uint64_t> {
        if (host.window_exists(print_host_label)) (void)host.window_destroy(print_host_label);
        return host.print_dialog_create(spec);
      },
      timings.main_thread_limit);
  if (!created) return fail(fmt::format("Failed to create print host window: {}", main_thread_unavailable_text));
  if (!*created) return fail(fmt::format("Failed to create print host window: {}", created->error()));
  const uint64_t id = **created;

  auto received = outcome.wait_for(timings.dialog_limit);
  // Ends this print's dialog only: a later print's dialog has another identity.
  host.post_to_main_after(timings.host_cleanup, [&host, id] {
    if (host.window_id(print_host_label) == id) (void)host.window_destroy(print_host_label);
  });
  switch (received.outcome) {
    case OneShotOutcome::value:
      return std::move(*received.value);
    case OneShotOutcome::closed:
      return fail("Print dialog response channel closed");
    case OneShotOutcome::timed_out:
      break;
  }
  return fail("Timed out loading PDF for print dialog");
}
