// Creating, steering and closing tiles.
#include <fmt/format.h>

#include "browser/browser_profiles.h"
#include "browser/filter_proxy.h"
#include "browser/permission_store.h"
#include "browser/search_suggestions.h"
#include "browser/tile_commands.h"
#include "browser/tile_handlers.h"
#include "browser/tile_steps.h"

// The local-access flag recorded for the tile. The fallback is returned both when the map's lock
// cannot be taken and when the label has no entry, so a caller cannot tell the two apart.
bool stored_allow_local(BrowserContext& context, const std::string& label, bool fallback) {
  auto held = context.allow_local.lock();
  if (!held) return fallback;
  auto it = (*held)->find(label);
  return it == (*held)->end() ? fallback : it->second;
}

namespace tiles {

// Runs its checks first, then fills the spec, waits for the engine's answer and last writes the
// two records. A refusal up to that answer therefore leaves no record behind.
Status create(BrowserContext& context, const CreateTileRequest& request) {
  TRY(check_label(request.label));
  WebUrl start = TRY(parse_web_url(request.url));
  std::optional<ResolvedSiteLock> lock;
  if (request.site_lock) lock = resolve_site_lock(*request.site_lock, start);
  // Local access needs both the request and the site lock to allow it: a request of true under a
  // lock that does not admit local addresses gives false.
  const bool effective = request.allow_local.value_or(false) && lock_admits_local(request.site_lock);
  TRY(check_navigation_url(start, effective, context.check));
  if (!context.host.window_exists("main")) return fail("Main window not found");
  // A record that can no longer be written would leave the tile without its flag: refuse before creating.
  if (context.allow_local.is_poisoned() || context.permissions.is_poisoned()) return fail(poisoned_lock_text);

  ProfileChoice profile = choose_profile(request.profile_mode, request.profile_id);
  // Has to precede the spec, which takes its key, folder and permission store from the adjusted
  // choice.
  if (effective) profile = with_local_access(std::move(profile));
  host::TileSpec spec;
  spec.label = request.label;
  spec.url = start.serialize();
  spec.x = request.x;
  spec.y = request.y;
  spec.width = request.width;
  spec.height = request.height;
  spec.user_agent = tile_user_agent;
  spec.profile.key = profile.key();
  spec.profile.folder = profile.folder;
  spec.profile.permissions = permission_store_for(spec.profile.key, profile.folder);
  spec.profile.spare_views = profile.kind == ProfileKind::shared && !profile.folder.empty();
  // A name can resolve to a local address after the check above: the connections themselves are checked.
  if (!effective) spec.profile.filter_proxy = TRY(program_filter_proxy())->url();
  std::optional<std::string> style;
  if (lock) style = locked_browser_style_script();
  spec.main_frame_script = join_init_scripts(
      {style, request.initialization_script, lock ? lock->initialization_script : std::nullopt});
  spec.all_frames_script = join_init_scripts(
      {style, request.initialization_script_for_all_frames, lock ? lock->initialization_script_for_all_frames : std::nullopt});
  spec.allow_local = effective;
  if (lock) spec.site_lock_domains = lock->allowed_domains;
  spec.handlers = make_tile_handlers(context, request.label, lock, effective);
  // Copied before the spec is moved into the host call; the record below shares this same store.
  auto permissions = spec.profile.permissions;

  OneShot<Status> created;
  context.host.tile_create(std::move(spec), answer_into(created));
  TRY(flatten(await_answer(created, context.limits.host_step, "Browser tile creation timed out.",
                           "Browser tile creation was abandoned.")));
  // Written after the engine has confirmed the tile. If either write fails, the tile is closed
  // again without waiting for it and the write's error is returned.
  auto recorded = context.allow_local.with([&](auto& map) { map[request.label] = effective; });
  auto kept = context.permissions.with([&](auto& map) { map[request.label] = permissions; });
  if (!recorded || !kept) {
    context.host.tile_close(request.label, [](Status) {});
    return fail(!recorded ? recorded.error() : kept.error());
  }
  return {};
}

// The address is checked before the tile is looked up, and a newly granted flag is set before the
// engine is told to load. Success means the load was handed over, not that the page arrived.
Status navigate(BrowserContext& context, const std::string& label, const std::string& url, std::optional<bool> allow_local) {
  TRY(check_label(label));
  WebUrl parsed = TRY(parse_web_url(url));
  bool stored = TRY(context.allow_local.with([&](auto& map) {
    auto it = map.find(label);
    return it != map.end() && it->second;
  }));
  const bool asked = allow_local.value_or(false);
  TRY(check_navigation_url(parsed, stored || asked, context.check));
  TRY(require_tile(context, label));
  // The flag goes one way here: with a stored true, passing false or no value leaves it set.
  if (asked && !stored) {
    TRY(context.allow_local.with([&](auto& map) { map[label] = true; }));
    context.host.tile_set_allow_local(label, true);
  }
  context.host.tile_navigate(label, parsed.serialize());
  return {};
}

Result<std::string> get_url(BrowserContext& context, const std::string& label) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  OneShot<Result<std::string>> channel;
  context.host.tile_get_url(label, answer_into(channel));
  // Two kinds of failure become one: no answer, and an error the engine answers with. A tile that
  // closes after the check reads as not found.
  std::string url = TRY(flatten(await_answer(channel, context.limits.script, "Reading the address timed out.", webview_not_found_text)));
  return normal_url_text(url);
}

Status run_script(BrowserContext& context, const std::string& label, const std::string& script) {
  TRY(check_label(label));
  TRY(require_tile(context, label));
  // With no callback the script's value is not reported; eval_with_result is the variant that
  // waits for it.
  context.host.tile_run_script(label, script, nullptr);
  return {};
}

// Closing a label without a tile succeeds and still erases its records, so the call can be
// repeated. A time-out or a failed close returns early and keeps them.
Status destroy(BrowserContext& context, const std::string& label) {
  TRY(check_label(label));
  if (context.host.tile_exists(label)) {
    OneShot<Status> closed;
    context.host.tile_close(label, answer_into(closed));
    auto answer = await_answer(closed, context.limits.host_step, "Closing the browser tile timed out.", "");
    // An answer dropped unsent means the tile went away by itself: that is what was asked.
    if (!answer && !answer.error().empty()) return fail(answer.error());
    if (answer) TRY(*answer);
  }
  (void)context.allow_local.with([&](auto& map) { map.erase(label); });
  (void)context.permissions.with([&](auto& map) { map.erase(label); });
  return {};
}

Status delete_profile(BrowserContext& context, const std::string& profile_id) {
  auto live = context.host.tile_profile_keys();
  return delete_profile_dir(profile_id, [&](const std::string& key) {
    return std::find(live.begin(), live.end(), key) != live.end();
  });
}

}  // namespace tiles
