#include "browser/site_lock.h"

#include <libpsl.h>

#include <array>

#include "core/network_address.h"
#include "core/unicode_text.h"

namespace {

struct Preset {
  std::string_view id;
  std::vector<std::string_view> patterns;
};

const std::vector<Preset>& locked_app_presets() {
  static const std::vector<Preset> presets = {
      {"instagram", {"*.instagram.com", "*.facebook.com", "*.meta.com"}},
      {"youtube", {"*.youtube.com", "youtu.be", "*.google.com"}},
      {"tiktok", {"*.tiktok.com"}},
      {"x", {"x.com", "*.x.com", "*.twitter.com"}},
      {"facebook", {"*.facebook.com", "*.fb.com", "*.meta.com"}},
      {"pinterest", {"*.pinterest.com"}},
      {"reddit", {"*.reddit.com", "*.reddithelp.com"}},
      {"snapchat", {"*.snapchat.com"}},
      {"telegram", {"web.telegram.org", "*.telegram.org"}},
      {"whatsapp", {"web.whatsapp.com", "*.whatsapp.com", "*.facebook.com", "*.meta.com"}},
      {"buffer", {"buffer.com", "*.buffer.com"}},
      {"clipchamp", {"*.clipchamp.com", "*.microsoft.com", "*.live.com", "*.microsoftonline.com",
                     "*.copilot.microsoft.com"}},
  };
  return presets;
}

std::string strip_trailing_dots(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

Result<std::optional<std::string>> optional_string(const Json& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("invalid type: ") + json_type_name(*it) + ", expected a string");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<BrowserSiteLockSettings> site_lock_settings_from_json(const Json& value) {
  BrowserSiteLockSettings settings;
  auto id = value.find("platformId");
  if (id == value.end()) return fail("missing field `platformId`");
  if (!id->is_string()) return fail("invalid type: " + json_type_name(*id) + ", expected a string");
  settings.platform_id = id->get<std::string>();
  if (auto domains = value.find("allowedDomains"); domains != value.end() && !domains->is_null()) {
    if (!domains->is_array()) return fail("invalid type: " + json_type_name(*domains) + ", expected a sequence");
    for (const Json& item : *domains) {
      if (!item.is_string()) return fail("invalid type: " + json_type_name(item) + ", expected a string");
      settings.allowed_domains.push_back(item.get<std::string>());
    }
  }
  if (auto block = value.find("blockNewWindows"); block != value.end() && !block->is_null()) {
    if (!block->is_boolean()) return fail("invalid type: " + json_type_name(*block) + ", expected a boolean");
    settings.block_new_windows = block->get<bool>();
  }
  settings.initialization_script = TRY(optional_string(value, "initializationScript"));
  settings.initialization_script_for_all_frames = TRY(optional_string(value, "initializationScriptForAllFrames"));
  return settings;
}

void detail::push_allowed_domain(std::vector<std::string>& list, std::set<std::string>& seen,
                                 std::string_view candidate) {
  std::string_view value = trim_unicode_whitespace(candidate);
  if (value.empty()) return;
  std::string host;
  if (auto url = parse_web_url(value)) {
    if (!url->has_host()) return;
    host = url->host;
  } else {
    host = std::string(value.substr(0, value.find('/')));
  }
  std::string trimmed = strip_trailing_dots(trim_unicode_whitespace(host));
  if (trimmed.empty()) return;
  std::string pattern;
  if (trimmed.size() > 1 && trimmed.starts_with("*.")) {
    std::string_view rest = trim_unicode_whitespace(std::string_view(trimmed).substr(2));
    if (rest.empty()) return;
    pattern = "*." + unicode_lower(rest);
  } else {
    pattern = unicode_lower(trimmed);
  }
  if (is_local_network_host(pattern)) return;
  if (!seen.insert(pattern).second) return;
  list.push_back(std::move(pattern));
}

std::optional<std::string> join_init_scripts(const std::vector<std::optional<std::string>>& pieces) {
  std::string joined;
  bool any = false;
  for (const auto& piece : pieces) {
    if (!piece) continue;
    std::string_view trimmed = trim_unicode_whitespace(*piece);
    if (trimmed.empty()) continue;
    if (any) joined += "\n;\n";
    joined += trimmed;
    any = true;
  }
  if (!any) return std::nullopt;
  return joined;
}

namespace {

// The registrable domain of a host by the public-suffix list (private entries included), if it has one.
std::optional<std::string> registrable_domain(std::string_view host) {
  std::string text(host);
  const char* suffix = psl_unregistrable_domain(psl_builtin(), text.c_str());
  size_t suffix_length = suffix ? std::char_traits<char>::length(suffix) : 0;
  if (suffix_length == 0) {
    size_t dot = text.rfind('.');
    suffix_length = dot == std::string::npos ? text.size() : text.size() - dot - 1;
  }
  if (text.size() < suffix_length + 2) return std::nullopt;
  std::string_view before = std::string_view(text).substr(0, text.size() - suffix_length - 1);
  size_t dot = before.rfind('.');
  std::string_view label = dot == std::string_view::npos ? before : before.substr(dot + 1);
  if (label.empty()) return std::nullopt;
  return std::string(label) + "." + text.substr(text.size() - suffix_length);
}

}  // namespace

ResolvedSiteLock resolve_site_lock(const BrowserSiteLockSettings& settings, const WebUrl& start) {
  ResolvedSiteLock lock;
  std::set<std::string> seen;
  const std::string id = unicode_lower(settings.platform_id);
  const Preset* preset = nullptr;
  for (const Preset& p : locked_app_presets())
    if (p.id == id) preset = &p;
  if (preset) {
    for (std::string_view pattern : preset->patterns) detail::push_allowed_domain(lock.allowed_domains, seen, pattern);
  } else if (start.has_host()) {
    std::string host = unicode_lower(strip_trailing_dots(start.host));
    if (is_local_network_host(host)) {
      lock.allowed_domains.push_back(host);
    } else {
      detail::push_allowed_domain(lock.allowed_domains, seen, host);
      if (auto domain = start.host_kind == HostKind::domain ? registrable_domain(host) : std::nullopt) {
        std::string lowered = unicode_lower(*domain);
        if (!is_local_network_host(lowered)) {
          detail::push_allowed_domain(lock.allowed_domains, seen, lowered);
          detail::push_allowed_domain(lock.allowed_domains, seen, "*." + lowered);
        }
      }
    }
  }
  lock.initialization_script = settings.initialization_script;
  lock.initialization_script_for_all_frames = settings.initialization_script_for_all_frames;
  lock.block_new_windows = settings.block_new_windows.value_or(true);
  return lock;
}

bool lock_admits_local(const std::optional<BrowserSiteLockSettings>& lock) {
  return !lock || lock->platform_id.starts_with("custom-");
}

const std::string& locked_browser_style_script() {
  static const std::string script = R"JS((() => {
  try {
    const ID = '__elvora_locked_browser_style__';
    const WIDGETS = 'button, [role="button"], [role="slider"], input[type="range"], [class*="Button" i], ' +
      '[class*="Slider" i], [class*="Captcha" i], [class*="Puzzle" i], [class*="DragHandle" i]';
    const WITH_DESCENDANTS = WIDGETS.split(', ').map((s) => `${s}, ${s} *`).join(', ');
    const CSS = 'html, body { overscroll-behavior: none !important; } ' +
      WITH_DESCENDANTS + ' { -webkit-user-drag: none !important; user-drag: none !important; }';
    const root = () => document.head || document.documentElement || document.body || document;
    const install = () => {
      try {
        if (document.getElementById(ID)) return;
        const style = document.createElement('style');
        style.id = ID;
        style.textContent = CSS;
        root().appendChild(style);
      } catch (e) {}
    };
    const start = () => {
      install();
      try {
        if (!window.__elvoraLockedBrowserObserver) {
          const target = document.documentElement || document.body || document;
          const observer = new MutationObserver(() => install());
          observer.observe(target, { childList: true, subtree: true });
          window.__elvoraLockedBrowserObserver = observer;
        }
      } catch (e) {}
    };
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
    else start();
    if (!window.__elvoraLockedBrowserDragFix) {
      window.__elvoraLockedBrowserDragFix = true;
      let source = null;
      let started = false;
      const widget = (target) => (target && target.closest ? target.closest(WIDGETS) : null);
      const fire = (type, target, pointer) => {
        try {
          if (!target) return;
          const event = new DragEvent(type, {
            bubbles: true, cancelable: true, composed: true, clientX: pointer.clientX, clientY: pointer.clientY,
            screenX: pointer.screenX, screenY: pointer.screenY, button: 0, buttons: pointer.buttons || 1,
            view: window, dataTransfer: new DataTransfer(),
          });
          try { Object.defineProperty(event, 'isTrusted', { get: () => true }); } catch (e) {}
          target.dispatchEvent(event);
        } catch (e) {}
      };
      const under = (pointer) => document.elementFromPoint(pointer.clientX, pointer.clientY);
      document.addEventListener('dragstart', (e) => { try { if (widget(e.target)) e.preventDefault(); } catch (x) {} }, true);
      document.addEventListener('pointerdown', (e) => {
        try { const w = widget(e.target); if (w) { source = e.target; started = false; } } catch (x) {}
      }, true);
      document.addEventListener('pointermove', (e) => {
        try {
          if (!source || !(e.buttons & 1)) return;
          if (!started) { fire('dragstart', source, e); started = true; }
          fire('drag', source, e);
          fire('dragover', under(e), e);
        } catch (x) {}
      }, true);
      document.addEventListener('pointerup', (e) => {
        try {
          if (!source) return;
          if (started) { fire('drop', under(e), e); fire('dragend', source, e); }
          source = null; started = false;
        } catch (x) {}
      }, true);
      document.addEventListener('pointercancel', () => { source = null; started = false; }, true);
    }
  } catch (e) {}
})();)JS";
  return script;
}
