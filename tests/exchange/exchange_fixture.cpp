/*
 * Runs vsq imports against a real database and reads back what they left behind. A test changes
 * members such as free_space or clock first, then import() hands them over together as one
 * context. The outcome is read through the stored ideas, the attachments folder and the recorded
 * host events.
 */
#include "exchange/exchange_fixture.h"

#include "storage/database_init.h"
#include "storage/file_names.h"
#include "storage/idea_store.h"

namespace {

Database open_database() {
  auto db = init_database();
  if (!db) throw std::runtime_error("init_database: " + db.error());
  return std::move(*db);
}

}  // namespace

// Members are built in declaration order, so data_home is in place before open_database() runs; db
// must stay declared after it.
ExchangeTest::ExchangeTest() : db(open_database()) {}

Idea ExchangeTest::store_idea(const std::string& content,
                              const std::vector<std::pair<std::string, std::string>>& files) {
  auto held = *db.lock();
  Idea idea = *insert_idea(*held, content, std::nullopt);
  // Attachments keep the order of `files`, so tests can pair them by index.
  for (const auto& [path, type] : files) idea.attachments.push_back(*insert_attachment_record(*held, idea.id, path, type));
  return idea;
}

Result<Idea> ExchangeTest::import(const std::filesystem::path& archive, std::optional<std::string> group_id,
                                  std::optional<std::string> import_id) {
  ImportContext context{host, db, cancelled, free_space, before_cancel_test, progress_interval, clock};
  return import_vsq_archive(context, {archive.string(), std::move(group_id), std::move(import_id)});
}

std::vector<Idea> ExchangeTest::all_ideas() {
  auto held = *db.lock();
  return *list_ideas_with_attachments(*held);
}

std::vector<std::string> ExchangeTest::attachment_folder_names() {
  std::vector<std::string> names;
  std::error_code ignored;
  // A missing folder gives an empty list: with an error code the iterator starts at its end.
  for (const auto& entry : std::filesystem::directory_iterator(attachments_dir(), ignored))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so sort before comparing.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ExchangeTest::progress_phases() {
  std::vector<std::string> phases;
  for (const FakeHost::Event& event : host.events_snapshot()) {
    if (event.name != "vsq-import-progress") continue;
    std::string phase = event.payload["phase"];
    if (event.payload["currentFile"].is_string()) phase += " " + event.payload["currentFile"].get<std::string>();
    phases.push_back(phase);
  }
  return phases;
}
