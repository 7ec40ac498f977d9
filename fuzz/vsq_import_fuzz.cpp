// The canvas file reader, whole: zip directory, the three JSON documents and the names in them, through
// a real import into a real database. Files appear only in the attachments folder, each one named by the
// imported idea; a refused file leaves nothing behind.
#include <fstream>
#include <set>

#include "exchange/vsq_import.h"
#include "fuzz_support.h"
#include "platform/fake/fake_host.h"
#include "storage/database_init.h"
#include "storage/file_names.h"

namespace fs = std::filesystem;

namespace {

class UnlimitedSpace : public FreeSpaceProbe {
 public:
  std::optional<uint64_t> available_bytes(const fs::path&) const override { return std::nullopt; }
};

struct World {
  FuzzStaging staging;
  Guarded<Database> db{init_database().value()};
  FakeHost host;
  CancelledImports cancelled;
  UnlimitedSpace space;
  fs::path input = staging.scratch() / "input.vsq";
  fs::path database_folder = attachments_dir().parent_path();
};

bool is_database_file(const World& world, const fs::path& path) {
  return path.parent_path() == world.database_folder && path.filename().string().starts_with("ideas.db");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  {
    std::ofstream out(world.input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ImportContext context{world.host, world.db, world.cancelled, world.space, {}, std::chrono::milliseconds(0)};
  auto imported = import_vsq_archive(context, {world.input.string(), std::nullopt, std::string("fuzz")});
  std::set<fs::path> named;
  if (imported)
    for (const auto& attachment : imported->attachments) named.insert(fs::path(attachment.file_path).lexically_normal());
  const fs::path attachments = attachments_dir();
  world.staging.check([&](const fs::path& path) {
    if (path == world.input || is_database_file(world, path)) return true;
    return lies_in(path, attachments) && named.contains(path);
  });
  std::error_code ignored;
  for (const auto& path : named) fs::remove(path, ignored);
  if (imported) {
    auto held = *world.db.lock();
    (void)held->exec("DELETE FROM ideas");
  }
  (void)world.host.take_events();
  (void)world.host.take_calls();
  return 0;
}
