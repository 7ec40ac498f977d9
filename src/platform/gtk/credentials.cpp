// plugin:credentials|get|set|delete on the Secret Service. The calls block (a keyring may ask the user
// to unlock it), so they run on the blocking pool and answer when done. Values are never logged.
#include <fmt/format.h>
#include <libsecret/secret.h>

#include "config/app_config.h"
#include "core/task_pool.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/plugins.h"

namespace gtk_host {
namespace {

// The schema keeps the pointer from `name.c_str()`, so the string is static too and is built
// first. The null name ends the attribute list.
const SecretSchema* credential_schema() {
  static const std::string name = std::string(config::identifier) + ".Credential";
  static const SecretSchema schema = {
      name.c_str(),
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, static_cast<SecretSchemaAttributeType>(0)}},
  };
  return &schema;
}

struct Entry {
  std::string service;
  std::string user;
};

// TRY returns the first error to the caller, which answers it before any work reaches the pool.
Result<Entry> read_entry(PluginCall& call) {
  std::string service = TRY(call.text("service"));
  std::string user = TRY(call.text("user"));
  return Entry{std::move(service), std::move(user)};
}

// A null value without an error means that no entry matches, which is answered as JSON null rather
// than as a failure. The text is copied into the Json before libsecret's own buffer goes back
// through its matching free function.
Result<Json> lookup(const Entry& entry) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", entry.service.c_str(),
                                             "user", entry.user.c_str(), nullptr);
  if (error) return fail(fmt::format("Failed to read the credential: {}", take_error_message(error)));
  if (!value) return Json(nullptr);
  Json text = std::string(value);
  secret_password_free(value);
  return text;
}

// The label is only what a keyring manager shows, such as "mail (ann)". Entries are matched by
// service and user, so storing the same pair again replaces its value.
Result<Json> store(const Entry& entry, const std::string& value) {
  GError* error = nullptr;
  const std::string label = fmt::format("{} ({})", entry.service, entry.user);
  secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr,
                             &error, "service", entry.service.c_str(), "user", entry.user.c_str(), nullptr);
  if (error) return fail(fmt::format("Failed to store the credential: {}", take_error_message(error)));
  return Json(nullptr);
}

// The call's boolean result is left aside and only `error` counts, so deleting an entry that
// doesn't exist also answers null.
Result<Json> clear(const Entry& entry) {
  GError* error = nullptr;
  secret_password_clear_sync(credential_schema(), nullptr, &error, "service", entry.service.c_str(), "user",
                             entry.user.c_str(), nullptr);
  if (error) return fail(fmt::format("Failed to delete the credential: {}", take_error_message(error)));
  return Json(nullptr);
}

}  // namespace

void credentials_get(PluginCall& call) {
  auto entry = read_entry(call);
  if (!entry) return call.respond(fail(entry.error()));
  // The task captures copies of the entry and the responder, not `call`, because it can run after
  // this function has returned.
  blocking_pool().spawn([entry = *entry, respond = call.respond] { respond(lookup(entry)); });
}

void credentials_set(PluginCall& call) {
  auto entry = read_entry(call);
  if (!entry) return call.respond(fail(entry.error()));
  auto value = call.text("value");
  if (!value) return call.respond(fail(value.error()));
  // The value is read and checked before the spawn, so a missing one is answered at once without
  // touching the keyring.
  blocking_pool().spawn([entry = *entry, value = *value, respond = call.respond] { respond(store(entry, value)); });
}

void credentials_delete(PluginCall& call) {
  auto entry = read_entry(call);
  if (!entry) return call.respond(fail(entry.error()));
  blocking_pool().spawn([entry = *entry, respond = call.respond] { respond(clear(entry)); });
}

}  // namespace gtk_host
