/*
 * Binds global shortcuts through keybinder and keeps one heap-allocated Binding per shortcut text.
 * Keybinder holds a raw pointer to that Binding and passes it back to on_key, so each entry has to
 * be unbound before it is freed.
 */
#include "platform/gtk/shortcut.h"

#include <keybinder.h>

#include "platform/gtk/accelerator.h"

namespace {

constexpr const char* wayland_shortcut_text =
    "Global shortcuts are not available in this Wayland session; use the tray's Capture entry.";

}  // namespace

namespace gtk_host {

Shortcuts::~Shortcuts() {
  for (auto& [text, binding] : bindings_) keybinder_unbind_all(binding->accelerator.c_str());
}

Status Shortcuts::parse(std::string_view shortcut) const {
  TRY(to_gtk_accelerator(shortcut));
  return {};
}

void Shortcuts::on_key(const char*, void* data) {
  auto* binding = static_cast<Binding*>(data);
  if (binding->handler) binding->handler(true);
}

Status Shortcuts::add(std::string_view shortcut, std::function<void(bool pressed)> handler) {
  std::string accelerator = TRY(to_gtk_accelerator(shortcut));
  if (!initialised_) {
    // Left until the first shortcut that parses, so a program that adds none never starts
    // keybinder.
    keybinder_init();
    keybinder_set_use_cooked_accelerators(FALSE);
    initialised_ = true;
  }
  if (!keybinder_supported()) return fail(wayland_shortcut_text);
  // Adding a shortcut again replaces its handler; the old binding is gone even if the new grab
  // then fails.
  TRY(remove(shortcut));
  auto binding = std::make_unique<Binding>(Binding{accelerator, std::move(handler)});
  if (!keybinder_bind(accelerator.c_str(), &Shortcuts::on_key, binding.get())) return fail(shortcut_taken_text);
  bindings_.emplace(std::string(shortcut), std::move(binding));
  return {};
}

Status Shortcuts::remove(std::string_view shortcut) {
  // Text that doesn't parse is an error, but a valid shortcut that was never added counts as
  // removed.
  TRY(to_gtk_accelerator(shortcut));
  auto it = bindings_.find(shortcut);
  if (it == bindings_.end()) return {};
  keybinder_unbind_all(it->second->accelerator.c_str());
  bindings_.erase(it);
  return {};
}

bool Shortcuts::has(std::string_view shortcut) const { return bindings_.contains(shortcut); }

}  // namespace gtk_host
