/*
 * Keeps a save from overwriting another session's. Loaded notes the row's version, EditOf ties the
 * coming save to it, Hold checks that tie against the stored row inside the transaction, and Saved
 * moves on after the commit.
 */
#include "records/RecordVersion.h"

#include "base/RunTime.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "records/ListStorage.h"
#include "records/RecordRow.h"

namespace {

// The words of a save refused over a newer stored version.
Result NewerVersion(const char* kind, const std::string& name, double stored) {
  return ChangedSinceLoaded(std::string(kind) + " \"" + name + "\"", "another session", stored);
}

}  // namespace

void RecordVersion::Loaded(double version) {
  mVersion = StoredTime(version);
  mEdited.reset();
}

Result RecordVersion::EditOf(double version, const char* kind, const std::string& name) {
  if (StoredTime(version) != mVersion) return NewerVersion(kind, name, mVersion);
  mEdited = mVersion;
  return Result::Ok();
}

Result RecordVersion::Hold(const char* table, int id, const char* kind, double& next) {
  DBConn* db = DatabaseConnObj();
  bool lock = false;
  bool wait = true;
  // The lock flags belong to the shared connection, so they are put back before the result is
  // examined; a failed select would otherwise leave them on for later ones.
  db->GetForUpdate(lock, wait);
  db->SetForUpdate(true, true);
  cpStringTable row;
  Result held = db->Select(row, table, "mName, mMTime", "id=" + std::to_string(id), "", 0, 0);
  db->SetForUpdate(lock, wait);
  if (held.IsOk() && row.Height() == 0)
    held = Result::NotFound(std::string(kind) + " id " + std::to_string(id) + " not found");
  if (!held.IsOk()) return held;
  const double stored = StoredTime(row.tof(1, 0));
  // Without a prior EditOf no version is tied, and the save goes ahead whatever version is stored.
  if (mEdited && *mEdited != stored) return NewerVersion(kind, row.Get(0, 0), stored);
  next = NextVersionTime(StoredTime(Now()), stored);
  return held;
}

void RecordVersion::Saved(double version) {
  mVersion = StoredTime(version);
  // A tied edit follows its own save, or the next Hold would refuse it.
  if (mEdited) mEdited = mVersion;
}
