#include "records/SchemaUpgrade.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/InitTables.h"
#include "records/AppList.h"

namespace {

const int kConnectAttempts = 5;
const char kUpdating[] = "Updating database... please wait\n";
const char kNotCurrent[] = "A necessary database schema update could not be performed";

// A column to add; an empty type stands for the driver's large-text type,
// which holds Base64.
struct NewColumn {
  const char* table;
  const char* column;
  const char* type;
};

// The columns one upgrade step adds, in order, and whether it announces
// itself and rebuilds the dependency column.
struct UpgradeStep {
  bool announce;
  bool recompute;
  NewColumn columns[3];
};

const UpgradeStep kSteps[] = {
    {false, false, {{"devices", "mUseObjectGroups", "integer default 0"}}},
    {true,
     false,
     {{"list_log", "mNeedApproval", "integer default 0"},
      {"list_log", "mApproveUser", "varchar(64)"},
      {"lists", "mNeedApproval", "integer default 0"}}},
    {true, true, {{"lists", "mDependencies", ""}}},
    {true, false, {{"lists", "mImportFilename", "varchar(256)"}}},
    {false, false, {{"devices", "mTrackerFailures", "integer default 0"}, {"devices", "mTrackerError", "varchar(512)"}}},
};

Result ConnectWithRetries(DBConn& conn) {
  Result connected = conn.Connect();
  for (int attempt = 1; attempt < kConnectAttempts && !connected.IsOk(); ++attempt) {
    sleep(1);
    connected = conn.Connect();
  }
  return connected;
}

// Runs one step: each column probed and added when missing. added tells
// whether anything was added.
Result RunStep(DBConn& conn, const UpgradeStep& step, bool& added) {
  added = false;
  for (const NewColumn& column : step.columns) {
    if (column.table == nullptr || conn.HasColumn(column.table, column.column)) continue;
    if (step.announce && !added) fputs(kUpdating, stderr);
    added = true;
    std::string type = column.type[0] != '\0' ? column.type : conn.BlobType();
    Result altered =
        conn.RunCommand(std::string("ALTER TABLE ") + column.table + " ADD COLUMN " + column.column + " " + type);
    if (!altered.IsOk()) return altered;
  }
  return Result::Ok();
}

Result WriteDependencies(DBConn& conn, AppList& list) {
  std::string text;
  Result encoded = list.DependencyText(text);
  if (!encoded.IsOk()) return encoded;
  cpStringArray values;
  values.PushCopy(text);
  return conn.Update("lists", "mDependencies", values, list.ID());
}

// The indexes of today's tables; each statement leaves an index that is
// there alone.
Result AddIndexes(DBConn& conn) {
  cpStringArray statements;
  GetIndexStatements(statements);
  for (uint32_t i = 0; i < statements.size(); ++i) {
    Result added = conn.RunCommand(statements.Get(i));
    if (!added.IsOk()) return added;
  }
  return Result::Ok();
}

// The failure as the daemon's start shows it: its own message, when it has
// one, above the line that says the schema is not current.
Result NotCurrent(const Result& failure) {
  if (!failure.Message().empty()) fprintf(stderr, "%s\n", failure.Message().c_str());
  fprintf(stderr, "%s\n", kNotCurrent);
  return failure.WithMessage(kNotCurrent);
}

}  // namespace

Result RecomputeListDependencies(DBConn& conn) {
  cpStringTable rows;
  Result selected = conn.Select(rows, "lists", "id", "deleted=0", "", 0, 0);
  if (!selected.IsOk()) {
    fputs("Error accessing database", stdout);
    return selected;
  }
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    const int id = rows.toi(0, row);
    printf("Parsing List %d\n", id);
    AppList list;
    // A list that did not load whole is never saved: that would store its
    // rules as far as they were read.
    Result done = list.LoadNormal(id);
    if (!done.IsOk()) {
      printf("Error loading list\n");
    } else {
      // The change runs on the process connection, so its own answer says why.
      done = list.OldAutoModify();
      if (!done.IsOk()) printf("Error updating list\n%s\n", done.Message().c_str());
    }
    list.SetID(id);
    done = WriteDependencies(conn, list);
    if (!done.IsOk()) printf("Error updating database\n%s\n", done.Message().c_str());
  }
  return selected;
}

Result UpgradeDatabaseSchema() {
  DBConn conn;
  Result done = ConnectWithRetries(conn);
  if (!done.IsOk()) {
    fputs("Could not connect to database\n", stderr);
    return done.WithMessage("Could not connect to database: " + done.Message());
  }
  // The rebuild loads lists through every column of today's schema, so it
  // waits until the last column is there.
  bool recompute = false;
  for (const UpgradeStep& step : kSteps) {
    bool added = false;
    done = RunStep(conn, step, added);
    if (!done.IsOk()) return NotCurrent(done);
    recompute = recompute || (added && step.recompute);
  }
  done = AddIndexes(conn);
  if (done.IsOk()) done = RunCountStatements(conn);
  if (!done.IsOk()) return NotCurrent(done);
  AddNameSearchIndex(conn);
  if (recompute && !RecomputeListDependencies(conn).IsOk())
    fputs("The list dependencies could not be recomputed\n", stderr);
  conn.Finish();
  return done;
}
