// Fills the ideas.db of $XDG_DATA_HOME with many ideas for journeys and benchmarks, through the program's
// own schema: seed_ideas --count N [--groups G] [--canvas-every C].
//
// Idea k (1..N) is created k seconds after 2024-01-01, so idea N is the newest. Its note text, about 260
// characters, begins "Seed idea k" and holds the word "tok<k>x", found by no other idea. With G groups,
// idea k is in "Group (k mod (G + 1))", or in none when that is 0. With C, every C-th idea is a canvas
// named "Seed canvas k" with a document of a few kilobytes. Nothing is printed but errors.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/time.h"
#include "core/uuid.h"
#include "storage/database_init.h"

namespace {

constexpr std::string_view words[] = {
    "garden", "budget", "river",  "lantern", "orbit",  "meeting", "sketch", "harbor", "pepper", "signal",
    "canvas", "ticket", "winter", "mosaic",  "thread", "pocket",  "glacier", "market", "violet", "engine",
    "summit", "ladder", "copper", "meadow",  "puzzle", "rocket",  "velvet",  "island", "marble", "fabric",
};

// Words picked from `seed`, appended to `text` until it holds `length` characters.
std::string filler(std::string text, unsigned long seed, size_t length) {
  unsigned long state = seed * 2654435761UL + 1;
  while (text.size() < length) {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    if (!text.empty()) text += ' ';
    text += words[(state >> 33) % std::size(words)];
  }
  return text;
}

std::string note_text(long k) {
  return "<div>" + filler("Seed idea " + std::to_string(k) + " tok" + std::to_string(k) + "x", k, 250) + "</div>";
}

// The members the note editor writes for every note.
Json note_content(long k) {
  return Json{{"text", note_text(k)},
              {"strokes", Json::array()},
              {"showDivider", true},
              {"showTimestamp", true},
              {"titlePosition", "left"},
              {"timestampPosition", "right"},
              {"isSpace", false},
              {"spaceName", ""},
              {"connectedRegions", Json::array()},
              {"zones", Json::array()},
              {"canvasSettings", Json{{"showGridVisible", true},
                                      {"showZonesVisible", true},
                                      {"autoSaveMode", "all-edits"},
                                      {"printHeaderEnabled", false},
                                      {"showMarkdownToolbar", true},
                                      {"showCanvasScrollbars", true},
                                      {"showStructureSidebar", true}}}};
}

Json canvas_content(long k) {
  std::string document;
  for (unsigned long line = 0; line < 40; ++line)
    document += "<div class=\"editor-line\">" + filler("", k * 100 + line, 120) + "</div>";
  return Json{{"text", document}, {"strokes", Json::array()}, {"isSpace", true}, {"spaceName", "Seed canvas " + std::to_string(k)}};
}

int fail_with(const std::string& what) {
  std::fprintf(stderr, "seed_ideas: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  long count = -1, group_count = 0, canvas_every = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (flag == "--count") count = value;
    else if (flag == "--groups") group_count = value;
    else if (flag == "--canvas-every") canvas_every = value;
    else return fail_with("unknown flag " + std::string(flag));
  }
  if (count < 0 || group_count < 0 || canvas_every < 0) return fail_with("usage: seed_ideas --count N [--groups G] [--canvas-every C]");

  auto db = init_database();
  if (!db) return fail_with(db.error());
  const auto base = std::chrono::sys_days(std::chrono::year(2024) / 1 / 1);
  if (auto begun = db->exec("BEGIN"); !begun) return fail_with(begun.error());

  std::vector<std::string> groups;
  for (long g = 1; g <= group_count; ++g) {
    auto stmt = db->prepare("INSERT INTO groups (id, name, order_index, created_at) VALUES (?1, ?2, ?3, ?4)");
    if (!stmt) return fail_with(stmt.error());
    groups.push_back(new_uuid_v4());
    stmt->bind(1, groups.back()).bind(2, "Group " + std::to_string(g)).bind(3, static_cast<int64_t>(g - 1)).bind(4, rfc3339_text(base));
    if (auto run = stmt->run(); !run) return fail_with(run.error());
  }

  auto insert = db->prepare("INSERT INTO ideas (id, content, group_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)");
  if (!insert) return fail_with(insert.error());
  for (long k = 1; k <= count; ++k) {
    const bool canvas = canvas_every > 0 && k % canvas_every == 0;
    const long group = group_count > 0 ? k % (group_count + 1) : 0;
    insert->bind(1, new_uuid_v4())
        .bind(2, json_dump(canvas ? canvas_content(k) : note_content(k)))
        .bind(3, group == 0 ? std::optional<std::string>() : std::optional<std::string>(groups[group - 1]))
        .bind(4, rfc3339_text(base + std::chrono::seconds(k)));
    if (auto run = insert->run(); !run) return fail_with(run.error());
    if (auto reset = insert->reset(); !reset) return fail_with(reset.error());
  }
  if (auto committed = db->exec("COMMIT"); !committed) return fail_with(committed.error());
  return 0;
}
