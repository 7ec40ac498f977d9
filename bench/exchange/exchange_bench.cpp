// Export and import of a canvas with 100 attachments (200 MB in all), timed beside Info-ZIP's `zip -6`
// and `unzip` on the same files in the same run. Half the files are text-like (deflate has work to do),
// half are random bytes. Prints the median of a few runs of each and the ratios ours / theirs.
//
//   exchange_bench [runs]   (default 3; needs `zip` and `unzip` on the PATH)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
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

// The 100 files of 2,000,000 bytes make the 200 MB that the report prints, since that total is
// computed from these two constants.
constexpr int file_count = 100;
constexpr size_t file_size = 2'000'000;

// Even indexes get words and odd ones raw engine output, so the archive holds equal numbers of
// compressible and incompressible files. The engine is shared by reference, so a file's bytes
// depend on how many draws came before it, and calling this in another order changes the contents.
void write_attachment(const fs::path& path, int index, std::mt19937_64& engine) {
  static const char* words[] = {"canvas", "idea", "note", "zone", "stroke", "region", "browser", "tile",
                                "workbench", "attachment", "export", "import", "the", "a", "of", "and"};
  std::string bytes;
  bytes.reserve(file_size);
  if (index % 2 == 0) {
    while (bytes.size() < file_size) {
      bytes += words[engine() % 16];
      bytes += (engine() % 12 == 0) ? '\n' : ' ';
    }
  } else {
    while (bytes.size() < file_size) {
      uint64_t v = engine();
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  // The word loop can run past the target, as it appends whole words, so the tail is cut to give
  // each file the same size. The random loop lands exactly: 250,000 values of 8 bytes.
  bytes.resize(file_size);
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  return run_in_temp_data_home([runs](const fs::path& root) {
    fs::path sources = root / "sources";
    fs::create_directories(sources);
    // With a fixed seed the engine repeats its sequence, so separate runs of the benchmark
    // compress the same bytes.
    std::mt19937_64 engine(2024);
    std::vector<std::string> paths;
    for (int i = 0; i < file_count; ++i) {
      paths.push_back((sources / fmt::format("file-{:03}.{}", i, i % 2 == 0 ? "txt" : "bin")).string());
      write_attachment(paths.back(), i, engine);
    }

    Guarded<Database> db(init_database().value());
    std::string idea_id;
    {
      auto held = db.lock().value();
      std::string text;
      // The text refers to each file by path, and the loop below records an attachment for each of
      // the same paths, so text and records agree.
      for (const std::string& path : paths) text += "<div data-file-path=\"" + path + "\"></div>";
      Idea idea = insert_idea(*held, Json{{"text", text}, {"isSpace", true}}.dump(), std::nullopt).value();
      for (const std::string& path : paths) (void)insert_attachment_record(*held, idea.id, path, "file").value();
      idea_id = idea.id;
    }

    fs::path ours = root / "ours.vsq", theirs = root / "theirs.zip", unpacked = root / "unzipped";
    // Every run writes to the same path. The archive left here is the input of both the import and
    // the unzip below, so the export has to come first.
    double export_s = median_seconds(runs, [] {}, [&] {
      if (auto status = write_vsq_archive(db, idea_id, ours.string()); !status) throw std::runtime_error(status.error());
    });
    // zip adds to an archive that already exists, so the old one is removed before each run. With
    // -j the folders are dropped, which works because the numbered file names are distinct.
    double zip_s = median_seconds(runs, [&] { fs::remove(theirs); }, [&] {
      std::vector<std::string> argv = {"zip", "-q", "-6", "-j", theirs.string()};
      argv.insert(argv.end(), paths.begin(), paths.end());
      run_quietly(argv);
    });

    FakeHost host;
    CancelledImports cancelled;
    StatvfsFreeSpace free_space;
    ImportContext context{host, db, cancelled, free_space};
    // Each run starts with an empty attachments folder and no events left over from the last
    // import. The database is not reset between runs.
    double import_s = median_seconds(runs, [&] { clear_folder(attachments_dir()); host.take_events(); }, [&] {
      auto idea = import_vsq_archive(context, {ours.string(), std::nullopt, std::nullopt});
      if (!idea) throw std::runtime_error(idea.error());
    });
    // unzip reads our archive, not zip's, so both sides unpack the same input. With -o it never
    // stops to ask about overwriting.
    double unzip_s = median_seconds(runs, [&] { clear_folder(unpacked); }, [&] {
      run_quietly({"unzip", "-q", "-o", ours.string(), "-d", unpacked.string()});
    });

    double megabytes = file_count * static_cast<double>(file_size) / 1e6;
    std::printf("%d attachments, %.0f MB in all; median of %d runs\n", file_count, megabytes, runs);
    // Ratios are our time over the tool's, so 2.00 means ours took twice as long.
    std::printf("export  %7.3f s   zip -6   %7.3f s   ratio %.2f   (archives %.1f MB / %.1f MB)\n", export_s, zip_s,
                export_s / zip_s, fs::file_size(ours) / 1e6, fs::file_size(theirs) / 1e6);
    std::printf("import  %7.3f s   unzip    %7.3f s   ratio %.2f   (import flushes every file to disk)\n", import_s,
                unzip_s, import_s / unzip_s);
  });
}
