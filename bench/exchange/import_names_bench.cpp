// Import of a canvas whose 3,000 attachments all come from files of one name (every one is stored as
// "photo (n).png"), timed beside the same import with 3,000 distinct names. Choosing the names should
// cost about the same in both: the ratio stays near 1 however many files share a name.
//
//   import_names_bench [runs]   (default 3)
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/guarded.h"
#include "exchange/import_control.h"
#include "exchange/import_progress.h"
#include "exchange/vsq_export.h"
#include "exchange/vsq_import.h"
#include "platform/fake/fake_host.h"
#include "storage/database_init.h"
#include "storage/file_names.h"
#include "storage/idea_store.h"
#include "support/bench_timing.h"
#include "support/temp_data_home.h"

namespace fs = std::filesystem;

namespace {

constexpr int file_count = 3000;

// A canvas with one small attachment per file name that `name_of` gives, exported to `archive`.
void export_canvas(Guarded<Database>& db, const fs::path& sources, const fs::path& archive,
                   std::string (*name_of)(int)) {
  std::string id;
  {
    auto held = db.lock().value();
    id = insert_idea(*held, R"({"text":"","isSpace":true})", std::nullopt).value().id;
    for (int i = 0; i < file_count; ++i) {
      fs::path file = sources / std::to_string(i) / name_of(i);
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << "picture " << i;
      (void)insert_attachment_record(*held, id, file.string(), "image").value();
    }
  }
  value_or_throw(write_vsq_archive(db, id, archive.string()));
}

std::string same_name(int) { return "photo.png"; }
std::string own_name(int i) { return fmt::format("photo-{}.png", i); }

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  return run_in_temp_data_home([runs](const fs::path& root) {
    Guarded<Database> db(init_database().value());
    fs::path same = root / "same.vsq", distinct = root / "distinct.vsq";
    export_canvas(db, root / "same", same, same_name);
    export_canvas(db, root / "distinct", distinct, own_name);

    FakeHost host;
    CancelledImports cancelled;
    StatvfsFreeSpace free_space;
    ImportContext context{host, db, cancelled, free_space};
    auto time_import = [&](const fs::path& archive) {
      return median_seconds(runs, [&] { clear_folder(attachments_dir()); host.take_events(); }, [&] {
        value_or_throw(import_vsq_archive(context, {archive.string(), std::nullopt, std::nullopt}));
      });
    };
    double same_s = time_import(same);
    double distinct_s = time_import(distinct);
    std::printf("%d attachments; median of %d runs\n", file_count, runs);
    std::printf("one name  %7.3f s   distinct names  %7.3f s   ratio %.2f\n", same_s, distinct_s, same_s / distinct_s);
  });
}
