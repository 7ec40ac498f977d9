#pragma once
// The system print dialogs for PDF files, each a window of its own label (such as "print-host").
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/gtk/main_queue.h"
#include "platform/host.h"

namespace gtk_host {

// GTK's own printer that writes a file.
inline constexpr const char* file_printer = "Print to File";

class PrintDialogs;

struct PrintDialog {
  PrintDialogs& owner;
  std::string label;
  uint64_t serial;
  std::string file;  // the PDF that "Print" sends
  std::string job_title;
  std::function<void()> on_ready;
  GtkWidget* dialog = nullptr;
};

// The open print dialogs by label; main thread only.
class PrintDialogs {
 public:
  explicit PrintDialogs(MainQueue& queue) : queue_(queue) {}
  // Destroys the dialogs still open without running their handlers.
  ~PrintDialogs();
  PrintDialogs(const PrintDialogs&) = delete;
  PrintDialogs& operator=(const PrintDialogs&) = delete;

  // Builds the dialog for the PDF that `spec.document_uri` names, transient for `parent` (or none), never
  // modal and hidden; `spec.on_ready` runs once the printers are known. The label must be free.
  [[nodiscard]] Status open(const host::PrintDialogSpec& spec, uint64_t serial, GtkWindow* parent);
  // Shows and presents the dialog of `label`; false when there is none.
  bool show(std::string_view label);
  // Destroys the dialog of `label`; false when there is none.
  bool destroy(std::string_view label);

  [[nodiscard]] PrintDialog* find(std::string_view label);
  // Called from the dialog's "destroy".
  void forget(PrintDialog& dialog);

 private:
  MainQueue& queue_;
  std::map<std::string, std::unique_ptr<PrintDialog>, std::less<>> dialogs_;
};

}  // namespace gtk_host
