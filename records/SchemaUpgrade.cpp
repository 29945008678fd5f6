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
};

bool ConnectWithRetries(DBConn& conn) {
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (conn.Connect().IsOk()) return true;
    sleep(1);
  }
  return false;
}

// Runs one step: each column probed and added when missing. added tells
// whether anything was added.
bool RunStep(DBConn& conn, const UpgradeStep& step, bool& added) {
  added = false;
  for (const NewColumn& column : step.columns) {
    if (column.table == nullptr || conn.HasColumn(column.table, column.column)) continue;
    if (step.announce && !added) fputs(kUpdating, stderr);
    added = true;
    std::string type = column.type[0] != '\0' ? column.type : conn.BlobType();
    if (!conn.RunCommand(std::string("ALTER TABLE ") + column.table + " ADD COLUMN " + column.column + " " + type)
             .IsOk()) {
      fprintf(stderr, "%s\n", conn.ErrorMsg().c_str());
      return false;
    }
  }
  return true;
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
bool AddIndexes(DBConn& conn) {
  cpStringArray statements;
  GetIndexStatements(statements);
  for (uint32_t i = 0; i < statements.size(); ++i) {
    if (conn.RunCommand(statements.Get(i)).IsOk()) continue;
    fprintf(stderr, "%s\n", conn.ErrorMsg().c_str());
    return false;
  }
  return true;
}

}  // namespace

bool RecomputeListDependencies(DBConn& conn) {
  cpStringTable rows;
  if (!conn.Select(rows, "lists", "id", "deleted=0", "", 0, 0).IsOk()) {
    fputs("Error accessing database", stdout);
    return false;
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
  return true;
}

bool UpgradeDatabaseSchema() {
  DBConn conn;
  if (!ConnectWithRetries(conn)) {
    fputs("Could not connect to database\n", stderr);
    return false;
  }
  // The rebuild loads lists through every column of today's schema, so it
  // waits until the last column is there.
  bool recompute = false;
  for (const UpgradeStep& step : kSteps) {
    bool added = false;
    if (!RunStep(conn, step, added)) {
      fputs("A necessary database schema update could not be performed\n", stderr);
      return false;
    }
    recompute = recompute || (added && step.recompute);
  }
  Result counted = AddIndexes(conn) ? RunCountStatements(conn) : Result::Failed("");
  if (!counted.IsOk()) {
    if (!counted.Message().empty()) fprintf(stderr, "%s\n", counted.Message().c_str());
    fputs("A necessary database schema update could not be performed\n", stderr);
    return false;
  }
  AddNameSearchIndex(conn);
  if (recompute && !RecomputeListDependencies(conn)) fputs("The list dependencies could not be recomputed\n", stderr);
  conn.Finish();
  return true;
}
