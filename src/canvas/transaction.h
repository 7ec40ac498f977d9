#pragma once
#include "core/result.h"
#include "storage/sqlite.h"

// Runs `body` between "BEGIN DEFERRED" and "COMMIT"; the first error, or a failed commit, rolls back
// every change of the body and is returned.
template <class Body>
[[nodiscard]] Status in_transaction(Database& db, Body&& body) {
  TRY(db.exec("BEGIN DEFERRED"));
  Status done = body();
  if (done) done = db.exec("COMMIT");
  if (!done) (void)db.exec("ROLLBACK");
  return done;
}
