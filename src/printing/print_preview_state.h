#pragma once
#include <string>

// The current print preview: its token, the PDF's path and the title.
struct PrintPreviewState {
  std::string token;
  std::string path;
  std::string title;
};
