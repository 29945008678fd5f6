#include "db/InitTables.h"

#include <cstdio>

#include "base/cpLog.h"
#include "base/cpStringArray.h"
#include "base/cpsStrings.h"
#include "db/DBConn.h"
#include "db/DBTransaction.h"

namespace {

// {{PRIMARYKEY}}, {{BLOB}} and {{DOUBLE}} stand for the driver's type names.
const char kInitTablesSQL[] = R"SQL(
create table lists ( 
	id {{PRIMARYKEY}},
	mCtime {{DOUBLE}},
	mMtime {{DOUBLE}},
	mExpTime {{DOUBLE}},
	mName varchar(256),
	mListType integer,
	mData {{BLOB}},
	deleted integer default 0,
	mNeedApproval integer default 0,
	mDependencies {{BLOB}},
	mImportFilename varchar(256)
);
create table devices ( 
	id {{PRIMARYKEY}},
	mName varchar(256),
	mCtime {{DOUBLE}},
	mMtime {{DOUBLE}},
	mAddress varchar(256),
	mLoginName varchar(256),
	mPassword varchar(256),
	mType integer,
	mProto integer,
	mList integer references lists(id),
	mEnablePass varchar(256),
	mAdvanced varchar(2048),
	mAuthType integer,
	mTrackerInterval varchar(64),
	mTimeout varchar(64),
	mUseObjectGroups integer,
	mLastTrackerCheck {{DOUBLE}},
	mTrackerFailures integer default 0,
	mTrackerError varchar(512)
);
create table interfaces ( 
	id {{PRIMARYKEY}},
	mParent integer references devices(id),
	mName varchar(256),
	mCtime {{DOUBLE}},
	mMtime {{DOUBLE}},
	mFilterNames varchar(256),
	mInterfaceNames varchar(256),
	mScript varchar(256),
	mList integer references lists(id),
	mV6Flag integer,
	mRemarksFlag integer,
	mextended integer default 1,
	mdirection integer default 2,
	mStartTime {{DOUBLE}},
	mFinishTime {{DOUBLE}},
	mAdvanced varchar(2048),
	mLastFilter varchar(256),
	mVirtualDevice varchar(256)
);
create table groups ( 
	id {{PRIMARYKEY}},
	mName varchar(256),
	mCtime {{DOUBLE}},
	mMtime {{DOUBLE}},
	mList integer references lists(id)
);
create table group_group ( 
	id {{PRIMARYKEY}},
	parent integer references groups(id),
	child integer references groups(id)
);
create table group_device ( 
	id {{PRIMARYKEY}},
	parent integer references groups(id),
	child integer references devices(id)
);
create table group_interface ( 
	id {{PRIMARYKEY}},
	parent integer references groups(id),
	child integer references interfaces(id)
);
create table list_log ( 
	id {{PRIMARYKEY}},
	mList integer references lists(id),
	mCtime {{DOUBLE}},
	mEvent integer,
	mUser varchar(64),
	mApproveUser varchar(64),
	mNote varchar(256),
	mNeedApproval integer default 0,
	mLast {{BLOB}}
);
create table deploy_log ( 
	id {{PRIMARYKEY}},
	mTarget integer,
	mCtime {{DOUBLE}},
	mResult integer,
	mFinishTime {{DOUBLE}},
	mUser varchar(64),
	mNote varchar(256),
	mTargetName varchar(256),
	mDeviceName varchar(256),
	mMessage varchar(512),
	mSessionDump {{BLOB}}
);
create table schedules ( 
	id {{PRIMARYKEY}},
	mTarget integer,
	mRecurring integer,
	mWhen {{DOUBLE}},
	mInterval varchar(64),
	mName varchar(256),
	mActivated {{DOUBLE}}
);
create table trackers ( 
	id {{PRIMARYKEY}},
	mDevice integer references devices(id),
	mList integer references lists(id),
	mRemoteList varchar(256)
);
create table testreport ( 
	id {{PRIMARYKEY}},
	mName varchar(256),
	mTestOption integer,
	mListOption integer,
	mTests varchar(2048),
	mLists varchar(2048)
);
create table device_overrides ( 
	id {{PRIMARYKEY}},
	mDevice integer references devices(id),
	mGlobal integer references lists(id),
	mLocal integer references lists(id)
);
create table interface_overrides ( 
	id {{PRIMARYKEY}},
	mTarget integer references interfaces(id),
	mGlobal integer references lists(id),
	mLocal integer references lists(id)
);
create table auth_templates ( 
	id {{PRIMARYKEY}},
	mName varchar(256),
	mLoginName varchar(256),
	mPassword varchar(256),
	mEnablePass varchar(256)
);
create table user_auth ( 
	id {{PRIMARYKEY}},
	mName varchar(256),
	mPassword varchar(256),
	mCommands varchar(1024)
);
create table locks ( 
	id {{PRIMARYKEY}},
	mTarget integer,
	mDevice integer
);
create table result_strings ( 
	id {{PRIMARYKEY}},
	mName varchar(256)
);
insert into result_strings (id, mName) values (0, 'Complete');
insert into result_strings (id, mName) values (2, 'In Progress');
insert into result_strings (id, mName) values (3, 'Failed');
create table user_pref ( 
	id {{PRIMARYKEY}},
	mName varchar(256),
	mData {{BLOB}}
);
)SQL";

// The deployment log grows by a row per deployment, without bound: the logs
// page, the report and an interface's latest rows look rows up by interface,
// by time (newest first, ties by id) and by person.
// Pages list the lists of one type by name and look a list up by its name;
// deleted lists stay as rows for their history, so the list indexes leave
// them out. A list's history is read by list, newest first, and the list
// report offers its people; a list's load asks which interface or device
// owns it.
const char* const kIndexes[] = {
    "deploy_log_mtarget ON deploy_log (mTarget, mCtime)",
    "deploy_log_mctime ON deploy_log (mCtime, id)",
    "deploy_log_muser ON deploy_log (mUser)",
    "lists_type_name ON lists (mListType, LOWER(mName), id) WHERE deleted=0",
    "lists_name ON lists (mName, mListType) WHERE deleted=0",
    "list_log_mlist ON list_log (mList, mCtime)",
    "list_log_muser ON list_log (mUser)",
    "interfaces_mlist ON interfaces (mList)",
    "interfaces_mparent ON interfaces (mParent)",
    "devices_mlist ON devices (mList)",
};

// The index pages show how many lists of a type there are; counting them
// would read every row. The counts follow the lists table by triggers, a
// change per statement (a change per row would make one statement that
// changes many lists rewrite the same count as often), and are counted
// afresh whenever these statements run, so they can never stay wrong. A
// list whose type is not set counts nowhere, as no page asks.
const char* const kCountStatements[] = {
    "CREATE TABLE IF NOT EXISTS list_counts (mListType integer primary key, mCount integer not null)",
    R"SQL(CREATE OR REPLACE FUNCTION list_counts_follow() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'TRUNCATE' THEN
    DELETE FROM list_counts;
  ELSIF TG_OP = 'INSERT' THEN
    INSERT INTO list_counts SELECT mListType, count(*) FROM added WHERE deleted = 0 AND mListType IS NOT NULL
      GROUP BY mListType ON CONFLICT (mListType) DO UPDATE SET mCount = list_counts.mCount + EXCLUDED.mCount;
  ELSIF TG_OP = 'DELETE' THEN
    UPDATE list_counts SET mCount = mCount - gone.n FROM (SELECT mListType, count(*) AS n FROM removed
      WHERE deleted = 0 GROUP BY mListType) AS gone WHERE list_counts.mListType = gone.mListType;
  ELSE
    INSERT INTO list_counts SELECT mListType, sum(delta) FROM (
        SELECT mListType, 1 AS delta FROM added WHERE deleted = 0
        UNION ALL SELECT mListType, -1 FROM removed WHERE deleted = 0) AS changes
      WHERE mListType IS NOT NULL GROUP BY mListType HAVING sum(delta) <> 0
      ON CONFLICT (mListType) DO UPDATE SET mCount = list_counts.mCount + EXCLUDED.mCount;
  END IF;
  RETURN NULL;
END $$)SQL",
    "CREATE OR REPLACE TRIGGER list_counts_insert AFTER INSERT ON lists REFERENCING NEW TABLE AS added FOR EACH "
    "STATEMENT EXECUTE FUNCTION list_counts_follow()",
    "CREATE OR REPLACE TRIGGER list_counts_update AFTER UPDATE ON lists REFERENCING OLD TABLE AS removed NEW TABLE "
    "AS added FOR EACH STATEMENT EXECUTE FUNCTION list_counts_follow()",
    "CREATE OR REPLACE TRIGGER list_counts_delete AFTER DELETE ON lists REFERENCING OLD TABLE AS removed FOR EACH "
    "STATEMENT EXECUTE FUNCTION list_counts_follow()",
    "CREATE OR REPLACE TRIGGER list_counts_truncate AFTER TRUNCATE ON lists FOR EACH STATEMENT EXECUTE FUNCTION "
    "list_counts_follow()",
    "DELETE FROM list_counts",
    "INSERT INTO list_counts SELECT mListType, count(*) FROM lists WHERE deleted=0 AND mListType IS NOT NULL GROUP "
    "BY mListType",
};

// A name search finds the names holding a text anywhere; only trigrams
// narrow that down without reading every name. The extension that has them
// comes with the server but may not be allowed to the database's account.
// The index takes each new name at once: by default new names wait in a
// pending list that every search reads whole until a vacuum empties it
// (2 ms a search after 100,000 new lists, against 0.1 ms), and an index made
// before keeps its pending list until it is emptied here.
const char* const kNameSearchStatements[] = {
    "CREATE EXTENSION IF NOT EXISTS pg_trgm",
    "CREATE INDEX IF NOT EXISTS lists_name_trgm ON lists USING gin (LOWER(mName) gin_trgm_ops) WITH "
    "(fastupdate=off) WHERE deleted=0",
    "ALTER INDEX lists_name_trgm SET (fastupdate=off)",
    "SELECT gin_clean_pending_list('lists_name_trgm'::regclass)",
};

const char* const kAllTables[] = {
    "deploy_log",     "list_log",         "group_interface",     "group_device", "group_group",
    "groups",         "interfaces",       "devices",             "lists",        "schedules",
    "trackers",       "testreport",       "device_overrides",    "interface_overrides",
    "auth_templates", "user_auth",        "user_pref",           "result_strings", "locks",
};

// Runs every statement of the script, reporting each failure.
bool RunScript(DBConn& conn, const std::string& script) {
  std::string text = script;
  cpsReplace(text, "\n", "");
  cpStringArray statements;
  statements.AddSplit(text.c_str(), ";");
  bool ok = true;
  for (size_t i = 0; i < statements.size(); i++) {
    const char* statement = statements.Get(i);
    if (cpsStringIsAllWhitespace(statement)) continue;
    Result ran = conn.RunCommand(statement);
    if (ran.IsOk()) continue;
    fprintf(stderr, "ERROR ON COMMAND: %s\n%s\n", statement, ran.Message().c_str());
    ok = false;
  }
  return ok;
}

// Creates the id sequence of every table. A table without its sequence can
// take no new row, so a failure here fails the initialisation.
bool AddSequences(DBConn& conn, const cpStringArray& tables) {
  bool ok = true;
  for (size_t i = 0; i < tables.size(); i++) {
    Result added = conn.AddSequence(tables.Get(i));
    if (added.IsOk()) continue;
    fprintf(stderr, "ERROR ADDING SEQUENCE:\n%s\n", added.Message().c_str());
    ok = false;
  }
  return ok;
}

}  // namespace

void GetAllTables(cpStringArray& tables) {
  for (const char* table : kAllTables) tables.PushCopy(table);
}

void GetIndexStatements(cpStringArray& statements) {
  for (const char* index : kIndexes) statements.PushCopy(std::string("CREATE INDEX IF NOT EXISTS ") + index);
}

void GetCountStatements(cpStringArray& statements) {
  for (const char* statement : kCountStatements) statements.PushCopy(statement);
}

// In one transaction: pages never see the counts emptied for the recount.
Result RunCountStatements(DBConn& conn) {
  cpStringArray statements;
  GetCountStatements(statements);
  DBTransaction transaction(conn);
  for (uint32_t i = 0; transaction.Begun() && i < statements.size(); ++i) {
    Result ran = conn.RunCommand(statements.Get(i));
    if (!ran.IsOk())
      return Result::Failed("ERROR ON COMMAND: " + std::string(statements.Get(i)) + "\n" + ran.Message());
  }
  return transaction.Commit();
}

void AddNameSearchIndex(DBConn& conn) {
  for (const char* statement : kNameSearchStatements) {
    Result ran = conn.RunCommand(statement);
    if (ran.IsOk()) continue;
    cpDebug("no name search index: %s", ran.Message().c_str());
    return;
  }
}

void GetInitTablesSQL(std::string& out) {
  DBConn conn;
  if (!conn.Init().IsOk()) return;
  out = kInitTablesSQL + 1;
  cpStringArray indexes;
  GetIndexStatements(indexes);
  for (uint32_t i = 0; i < indexes.size(); ++i) out += std::string(indexes.Get(i)) + ";\n";
  cpsReplace(out, "{{PRIMARYKEY}}", conn.PrimaryKeyType().c_str());
  cpsReplace(out, "{{BLOB}}", conn.BlobType().c_str());
  cpsReplace(out, "{{DOUBLE}}", conn.DoubleType().c_str());
}

Result ResetDatabaseTables() {
  std::string script;
  GetInitTablesSQL(script);
  cpStringArray tables;
  GetAllTables(tables);
  DBConn conn;
  Result ready = conn.Connect();
  if (!ready.IsOk()) {
    fprintf(stderr, "%s\n", ready.Message().c_str());
    return ready;
  }
  ready = conn.CheckVersion();
  bool ok = ready.IsOk();
  if (!ok) {
    fprintf(stderr, "%s\n", ready.Message().c_str());
  } else {
    for (size_t i = 0; i < tables.size(); i++) {
      Result dropped = conn.DropTable(tables.Get(i));
      if (!dropped.IsOk()) fprintf(stderr, "%s\n", dropped.Message().c_str());
    }
    ok = RunScript(conn, script);
    ok = AddSequences(conn, tables) && ok;
    Result counted = ok ? RunCountStatements(conn) : Result::Ok();
    if (!counted.IsOk()) fprintf(stderr, "%s\n", counted.Message().c_str());
    ok = ok && counted.IsOk();
    if (ok) AddNameSearchIndex(conn);
  }
  conn.Finish();
  if (!ok) {
    fprintf(stderr, "There were errors during initialization\n");
    return Result::Failed("There were errors during initialization");
  }
  printf("Database initialized.\n");
  return Result::Ok();
}
