#include "records/ListRebuild.h"

#include "base/cpBase64.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "db/DBTransaction.h"
#include "records/AppList.h"
#include "records/ListDiff.h"
#include "records/ListLog.h"

namespace {

const char kUnreadable[] = "Error loading list history from database";

// Applies every stored diff to the working copy. Only a missing patch
// program says more than that the history could not be read.
Result ApplyHistory(const cpStringTable& rows, const std::string& working) {
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    cpBuffer diff;
    DiffTempFile patch;
    if (!DBConn::UnescapeData(diff, rows.Get(0, row)).IsOk()) return Result::Failed(kUnreadable);
    // Creations and deletions store no diff: nothing to undo.
    if (diff.length() == 0) continue;
    if (!patch.Write(diff).IsOk()) return Result::Failed(kUnreadable);
    Result applied = ApplyListPatch(patch.Path(), working);
    if (applied.GetCode() == Result::Code::kRefused) return Result::Failed(kUnreadable);
    if (!applied.IsOk()) return applied;
  }
  return Result::Ok();
}

bool ReadRebuilt(AppList& list, const std::string& working) {
  cpBuffer store;
  if (!RebuildPatchedFile(store, working).IsOk()) return false;
  // Read aside first, so a store that does not read leaves the list alone.
  ACLList rebuilt;
  if (rebuilt.ReadFromBuffer(store.data(), store.length()) == 0) return false;
  list.clear();
  static_cast<ACLList&>(list) = rebuilt;
  return true;
}

}  // namespace

Result LoadLogACL(AppList& list, int listId, int logId) {
  cpDebug("Loading Log ACL");
  // -1 would select the history of every list.
  if (listId < 0) return Result::NotFound(kUnreadable);
  Result loaded = DatabaseConnect();
  if (!loaded.IsOk()) return loaded;
  DBConn& conn = *DatabaseConnObj();
  cpStringTable rows;
  AppList current;
  std::string where = ListLogFilter(listId, "", 0, 0) + " AND id >= " + std::to_string(logId);
  // The current version under the row lock that a save takes, then its
  // history: a save of the list either committed before both are read or
  // waits until they are, never leaving a version whose diff the rows lack.
  loaded = InTransaction(conn, [&] {
    conn.SetForUpdate(true, true);
    Result read = current.LoadSimple(listId, /*includeDeleted=*/true);
    conn.SetForUpdate(false, true);
    // Newest first by id, as the rows were written: a save's time runs back
    // when the clock is set back, and two saves may share a millisecond.
    if (read.IsOk()) read = conn.Select(rows, "list_log", "mLast", where, "id DESC", 0, 0);
    return read;
  });
  if (!loaded.IsOk()) return loaded;
  // The newest change left the store as it is, with the name it wrote.
  current.SetComment(current.StoreName());
  DiffTempFile working;
  if (!working.WriteList(current).IsOk()) return Result::Failed(kUnreadable);
  cpDebug("About to run patch");
  Result applied = ApplyHistory(rows, working.Path());
  if (!applied.IsOk()) return applied;
  return ReadRebuilt(list, working.Path()) ? loaded : Result::Failed(kUnreadable);
}

Result RebuildPatchedFile(cpBuffer& out, const std::string& path) {
  cpStringArray lines;
  if (!lines.AddSplitFileLines(path.c_str())) return Result::Failed("Cannot read " + path);
  cpBuffer joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    cpBuffer line;
    line = lines.Get(i);
    if (!cpBase64Decode(line))
      return Result::Failed("Line " + std::to_string(i + 1) + " of " + path + " does not decode");
    if (!joined.append(line)) return Result::Failed("Out of memory reading " + path);
  }
  out = joined;
  return Result::Ok();
}
