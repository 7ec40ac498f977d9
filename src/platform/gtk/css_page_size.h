#pragma once
// The paper that a CSS "@page" rule's `size` descriptor names.
#include <optional>
#include <string_view>

namespace gtk_host {

struct PaperInches {
  double width = 0;
  double height = 0;
};

// "11in 5.5in", "210mm", "A4 landscape", "letter" and the like, in inches; none for "auto", for an
// orientation alone, and for anything that names no finite size above zero.
[[nodiscard]] std::optional<PaperInches> css_page_size(std::string_view size);

}  // namespace gtk_host
