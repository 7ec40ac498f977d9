#pragma once
// The system print dialog for a PDF file, a window of its own label ("print-host").
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

class GtkHost;

namespace gtk_host {

// GTK's own printer that writes a file.
inline constexpr const char* file_printer = "Print to File";

struct PrintDialog {
  GtkHost& host;
  std::string label;
  uint64_t serial;
  std::string file;  // the PDF that "Print" sends
  std::string job_title;
  std::function<void()> on_ready;
  GtkWidget* dialog = nullptr;
};

}  // namespace gtk_host
