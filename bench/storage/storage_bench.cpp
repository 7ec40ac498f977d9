// The local database under load, each figure beside a baseline measured in the same run:
//   - get_all_ideas (and the JSON the command answers) over 10,000 ideas with 30,000 attachments, beside
//     the `sqlite3` shell running the store's two queries on the same file;
//   - create_idea with one 20 MB attachment, beside base64-decoding and writing those bytes alone.
// Prints the median of a few runs of each and the ratios ours / baseline.
//
//   storage_bench [runs]   (default 5; needs `sqlite3` on the PATH)
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "canvas/idea_commands.h"
#include "canvas/transaction.h"
#include "core/base64.h"
#include "core/guarded.h"
#include "core/paths.h"
#include "platform/fake/fake_host.h"
#include "storage/database_init.h"
#include "storage/file_names.h"
#include "storage/idea_store.h"
#include "support/bench_timing.h"
#include "support/temp_data_home.h"

namespace fs = std::filesystem;

namespace {

// With three attachments each, 10,000 ideas give the 30,000 attachment rows that the listing has
// to join to their ideas.
constexpr int idea_count = 10'000;
constexpr int attachments_per_idea = 3;
constexpr size_t upload_size = 20'000'000;

// The same two statements list_ideas_with_attachments prepares.
constexpr const char* store_queries =
    "SELECT id, content, group_id, created_at, updated_at FROM ideas ORDER BY created_at DESC;"
    "SELECT idea_id, id, file_path, file_type, created_at FROM attachments ORDER BY idea_id, created_at ASC;";

// Fills the tables that the listing figures read. Only rows are inserted: the attachment paths
// point into the attachments folder, but this function creates no image files there.
void fill_database(Guarded<Database>& db, std::mt19937_64& engine) {
  static const char* words[] = {"canvas", "idea", "note", "zone", "sketch", "draft", "link", "tile",
                                "plan", "attachment", "list", "todo", "the", "a", "of", "and"};
  const fs::path folder = attachments_dir();
  auto held = value_or_throw(db.lock());
  // One transaction covers all 40,000 inserts, which would otherwise each pay for a commit of
  // their own. A failed insert leaves the lambda through TRY, and value_or_throw turns it into an
  // exception that ends the benchmark.
  value_or_throw(in_transaction(*held, [&]() -> Status {
    for (int i = 0; i < idea_count; ++i) {
      // Words are added until the text has at least 240 characters, opening tag included. The
      // longest word with its space is 11, so the text ends at 250 at most, or 254 with the
      // closing tag.
      std::string text = "<p>";
      while (text.size() < 240) text += std::string(words[engine() % 16]) + ' ';
      text += "</p>";
      Idea idea = TRY(insert_idea(*held, Json{{"text", text}, {"isSpace", false}}.dump(), std::nullopt));
      for (int k = 0; k < attachments_per_idea; ++k) {
        // The padded idea number and the attachment index make each path unique: idea 42,
        // attachment 1 gives photo-00042-1.png.
        std::string path = (folder / fmt::format("photo-{:05}-{}.png", i, k)).string();
        TRY(insert_attachment_record(*held, idea.id, path, "image"));
      }
    }
    return {};
  }));
}

// The baseline for storing an upload: it creates or truncates the file and writes the bytes, with
// no flush to disk and no database row.
void write_plainly(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  // A write may take fewer bytes than it was offered, so the loop goes on from the count already
  // written.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) throw std::runtime_error("write failed");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// One untimed run first, so the first figure does not pay alone for growing the heap and the page cache.
}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  return run_in_temp_data_home([runs](const fs::path& root) {
    Guarded<Database> db(value_or_throw(init_database()));
    std::mt19937_64 engine(2024);
    fill_database(db, engine);
    // The sqlite3 shell opens the database by path, so it needs the file behind the same database
    // that get_all_ideas reads.
    const std::string db_file = (paths::elvora_data_dir() / "ideas.db").string();

    size_t listed = 0, json_bytes = 0;
    double list_s = median_seconds(runs, [] {}, [&] { listed = value_or_throw(get_all_ideas(db)).size(); });
    // This and the next figure repeat the listing and add one step each, first building the JSON
    // tree, then turning it into text. The cost of a step is the difference between neighbours:
    // 30, 50 and 65 ms would mean 20 ms for the tree and 15 ms for the text.
    double body_s = median_seconds(runs, [] {}, [&] { (void)to_json(value_or_throw(get_all_ideas(db))); });
    double reply_s = median_seconds(runs, [] {}, [&] {
      json_bytes = to_json(value_or_throw(get_all_ideas(db))).dump().size();
    });
    // The shell's time also includes starting a process and formatting the rows as text.
    double shell_s = median_seconds(runs, [] {}, [&] { run_quietly({"sqlite3", "-batch", db_file, store_queries}); });
    // A listing that came back short would look fast, so a wrong count stops the benchmark before
    // any figure is printed.
    if (listed != idea_count) throw std::runtime_error(fmt::format("listed {} ideas", listed));

    // The size is a multiple of 8, so 2,500,000 random values fill the buffer and leave no run of
    // zeros at the end.
    std::string bytes(upload_size, '\0');
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      uint64_t v = engine();
      std::memcpy(bytes.data() + i, &v, sizeof v);
    }
    // The data URL is built once, outside the timed code, so encoding counts in neither figure. In
    // base64 the 20,000,000 bytes become 26,666,668 characters.
    const std::vector<AttachmentUpload> uploads = {
        {"photo.png", "image/png", "data:image/png;base64," + base64_encode(bytes)}};
    // A view of the text after the comma, which is the base64 part alone, starting at offset 22.
    // It points into uploads, which must stay alive and unchanged while the baseline runs.
    const std::string_view encoded = std::string_view(uploads[0].data).substr(uploads[0].data.find(',') + 1);
    FakeHost host;
    // The folder is emptied before each run, so photo.png never meets the copy stored by the run
    // before.
    double create_s = median_seconds(runs, [&] { clear_folder(attachments_dir()); host.take_events(); }, [&] {
      Idea idea = value_or_throw(create_idea(db, host, R"({"text":"<p>upload</p>"})", uploads, std::nullopt));
      if (idea.attachments.size() != 1) throw std::runtime_error("the attachment was not stored");
    });
    const fs::path plain = root / "plain.png";
    // The file is removed first so that each run creates it anew, as create_idea does in its
    // emptied folder.
    double plain_s = median_seconds(runs, [&] { fs::remove(plain); }, [&] {
      write_plainly(plain, value_or_throw(base64_decode(encoded)));
    });

    std::printf("%d ideas, %d attachments; median of %d runs\n", idea_count, idea_count * attachments_per_idea, runs);
#ifndef __OPTIMIZE__
    std::printf("(built without optimisation: configure with -DCMAKE_BUILD_TYPE=Release for representative figures)\n");
#endif
    // This ratio and the two below share the shell's time as divisor, so they can be compared with
    // each other.
    std::printf("get_all_ideas           %7.1f ms   sqlite3 shell %7.1f ms   ratio %.2f\n", list_s * 1e3,
                shell_s * 1e3, list_s / shell_s);
    std::printf("  with to_json (body)   %7.1f ms                            ratio %.2f\n", body_s * 1e3,
                body_s / shell_s);
    std::printf("  and reply text        %7.1f ms                            ratio %.2f   (%.1f MB of JSON)\n",
                reply_s * 1e3, reply_s / shell_s, json_bytes / 1e6);
    std::printf("create_idea, %2.0f MB     %7.1f ms   decode+write  %7.1f ms   ratio %.2f\n", upload_size / 1e6,
                create_s * 1e3, plain_s * 1e3, create_s / plain_s);
  });
}
