/*
 * Runs UpgradeDatabaseSchema against a live test database that is first put back into an older
 * shape, then checks the catalog, the stored rows and the printed text. The tests build lists
 * through the normal save path, remove columns or indexes with raw SQL, and call the upgrade,
 * often twice, since a repeated run has to find nothing to do. Silence on both output streams
 * serves as the sign that no work was done, so the captured text matters as much as the result.
 */
#include "records/SchemaUpgrade.h"

#include <gtest/gtest.h>

#include "base/cpBuffer.h"
#include "base/cpNumberArray.h"
#include "db/DBConn.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

// Helpers are static and keep no state of their own; what one step leaves for the next lives in
// the database.
class SchemaUpgradeTest : public RecordsTest {
 protected:
  struct Output {
    bool ok;
    std::string out;
    std::string err;
  };
  // Both streams are captured around the single call, and both captures are ended before
  // returning, because GoogleTest allows only one active capture per stream and a test may call
  // this again.
  static Output Upgrade() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = UpgradeDatabaseSchema().IsOk();
    std::string out = testing::internal::GetCapturedStdout();
    return {ok, out, testing::internal::GetCapturedStderr()};
  }
  // Each entry is "table.column" and must contain the dot: "lists.mDependencies" splits at index 5
  // into table lists and column mDependencies.
  static void DropColumns(std::initializer_list<const char*> columns) {
    for (const char* column : columns) {
      std::string name = column;
      size_t dot = name.find('.');
      Query("ALTER TABLE " + name.substr(0, dot) + " DROP COLUMN " + name.substr(dot + 1));
    }
  }
  // PostgreSQL folds unquoted identifiers to lower case, so the column is lowered before the
  // comparison. The table name is compared as given and has to be passed in lower case.
  static bool HasColumn(const char* table, const char* column) {
    return Query(std::string("SELECT count(*) FROM information_schema.columns WHERE table_name='") + table +
                 "' AND column_name=lower('" + column + "')") == "1";
  }
  static std::string ColumnType(const char* table, const char* column) {
    return Query(std::string("SELECT data_type FROM information_schema.columns WHERE table_name='") + table +
                 "' AND column_name=lower('" + column + "')");
  }
  // The stored value is in escaped form. The string is built from pointer and length, so a zero
  // byte in the unescaped data would not cut it short.
  static std::string Dependencies(int id) {
    cpBuffer packed;
    const std::string stored = Query("SELECT mDependencies FROM lists WHERE id=" + std::to_string(id));
    EXPECT_TRUE(DBConn::UnescapeData(packed, stored.c_str()).IsOk());
    return std::string(packed.c_str(), packed.length());
  }
};

TEST_F(SchemaUpgradeTest, CurrentDatabaseIsLeftAlone) {
  Output first = Upgrade();
  EXPECT_TRUE(first.ok);
  EXPECT_EQ("", first.out);
  EXPECT_EQ("", first.err);
}

TEST_F(SchemaUpgradeTest, OlderDatabaseGainsColumnsAndDependenciesOnce) {
  // The access list refers to this one by ID through its rule, which is the dependency the upgrade
  // has to work out again.
  AppList network = MakeList(ACLListNetwork, "servers", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(network, kEventListCreated, "")));
  AppList acl = MakeList(ACLListACL, "edge", {"10.0.0.2"});
  ACLEntry* rule = new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0));
  rule->mSourceIsNetwork = true;
  rule->mSourceNetworkID = static_cast<unsigned int>(network.ID());
  acl.Push(rule);
  ASSERT_TRUE(Succeeded(SaveACL(acl, kEventListCreated, "")));
  // Deleted before the upgrade, to show that such a list is passed over.
  AppList gone = MakeList(ACLListACL, "gone", {"10.0.0.3"});
  ASSERT_TRUE(Succeeded(SaveACL(gone, kEventListCreated, "")));
  ASSERT_TRUE(Succeeded(DeleteACL(gone.ID(), false)));
  // An interface list that lacks its device's list gains it on the way.
  AppList deviceList = MakeList(ACLListDevice, "", {"10.0.0.4"});
  ASSERT_TRUE(Succeeded(SaveACL(deviceList, kEventListCreated, "")));
  AppList ifaceList = MakeList(ACLListInterface, "", {});
  ASSERT_TRUE(Succeeded(SaveACL(ifaceList, kEventListCreated, "")));
  std::string device = Query("INSERT INTO devices (id, mName, mList) VALUES (nextval('devices_seq'), 'r1', " +
                             std::to_string(deviceList.ID()) + ") RETURNING id");
  Query("INSERT INTO interfaces (id, mParent, mName, mList) VALUES (nextval('interfaces_seq'), " + device +
        ", 'eth0', " + std::to_string(ifaceList.ID()) + ")");
  // Dropped only after the lists are saved: dropping a column discards its values, so dependencies
  // found later can only come from the upgrade.
  DropColumns({"devices.mUseObjectGroups", "list_log.mNeedApproval", "list_log.mApproveUser", "lists.mNeedApproval",
               "lists.mDependencies", "lists.mImportFilename"});

  Output first = Upgrade();
  ASSERT_TRUE(first.ok) << first.err;
  EXPECT_NE(std::string::npos, first.err.find("Updating database... please wait\n")) << first.err;
  // The newline ends the number, so that list 1 is not mistaken for list 12.
  EXPECT_NE(std::string::npos, first.out.find("Parsing List " + std::to_string(acl.ID()) + "\n")) << first.out;
  EXPECT_NE(std::string::npos, first.out.find("Parsing List " + std::to_string(network.ID()) + "\n"));
  EXPECT_EQ(std::string::npos, first.out.find("Parsing List " + std::to_string(gone.ID()) + "\n"));
  EXPECT_EQ(std::string::npos, first.out.find("Error")) << first.out;
  for (const char* column : {"mUseObjectGroups"}) EXPECT_TRUE(HasColumn("devices", column));
  for (const char* column : {"mNeedApproval", "mApproveUser"}) EXPECT_TRUE(HasColumn("list_log", column));
  for (const char* column : {"mNeedApproval", "mDependencies", "mImportFilename"}) EXPECT_TRUE(HasColumn("lists", column));
  EXPECT_EQ("text", ColumnType("lists", "mDependencies"));
  EXPECT_EQ(std::to_string(network.ID()), Dependencies(acl.ID()));
  // The interface list was saved without any reference to the device's list; the link exists only
  // through the interfaces and devices rows.
  EXPECT_EQ(std::to_string(deviceList.ID()), Dependencies(ifaceList.ID()));
  EXPECT_EQ("11", Query("SELECT mEvent FROM list_log WHERE mList=" + std::to_string(ifaceList.ID()) +
                        " ORDER BY id DESC LIMIT 1"));
  // coalesce makes SQL NULL visible as text, which tells a column never filled in from one holding
  // an empty string.
  EXPECT_EQ("null", Query("SELECT coalesce(mDependencies, 'null') FROM lists WHERE id=" + std::to_string(gone.ID())));
  AppList loaded;
  EXPECT_TRUE(Succeeded(loaded.LoadNormal(acl.ID())));

  Output second = Upgrade();
  EXPECT_TRUE(second.ok);
  EXPECT_EQ("", second.out);
  EXPECT_EQ("", second.err);
}

TEST_F(SchemaUpgradeTest, PartlyDoneUpgradeCompletes) {
  // The approval step stopped after its first column.
  DropColumns({"list_log.mApproveUser", "lists.mNeedApproval"});
  Output run = Upgrade();
  ASSERT_TRUE(run.ok) << run.err;
  EXPECT_TRUE(HasColumn("list_log", "mApproveUser"));
  EXPECT_TRUE(HasColumn("lists", "mNeedApproval"));
  // lists.mDependencies was never dropped, so no list is parsed again.
  EXPECT_EQ("", run.out);
}

// A database made before the deployment log and the lists had their
// indexes gains them, and a second start finds nothing to do. The list
// indexes leave deleted lists out.
TEST_F(SchemaUpgradeTest, OlderDatabaseGainsTheIndexes) {
  // Joins the definitions into one string in name order, so a single comparison notices an index
  // that is missing, extra or defined differently. Primary keys are left out by their name ending.
  const std::string indexes =
      "SELECT string_agg(indexdef, '|' ORDER BY indexname) FROM pg_indexes WHERE schemaname='public' AND indexname "
      "NOT LIKE '%_pkey'";
  const std::string made = Query(indexes);
  // Fragments are written the way PostgreSQL prints definitions back, with lower-case names and
  // explicit casts.
  for (const char* index : {
           "deploy_log_mctime ON public.deploy_log USING btree (mctime, id)",
           "deploy_log_mtarget ON public.deploy_log USING btree (mtarget, mctime)",
           "deploy_log_muser ON public.deploy_log USING btree (muser)",
           "lists_type_name ON public.lists USING btree (mlisttype, lower((mname)::text), id) WHERE (deleted = 0)",
           "lists_name ON public.lists USING btree (mname, mlisttype) WHERE (deleted = 0)",
           "list_log_mlist ON public.list_log USING btree (mlist, mctime)",
           "list_log_muser ON public.list_log USING btree (muser)",
           "interfaces_mlist ON public.interfaces USING btree (mlist)",
           "interfaces_mparent ON public.interfaces USING btree (mparent)",
           "devices_mlist ON public.devices USING btree (mlist)",
       })
    EXPECT_NE(std::string::npos, made.find(index)) << index << " in " << made;
  // Five of the ten indexes go; the others stay, so the upgrade meets a mixture.
  Query("DROP INDEX deploy_log_mtarget; DROP INDEX deploy_log_muser; DROP INDEX lists_type_name; DROP INDEX "
        "list_log_mlist; DROP INDEX list_log_muser");
  // The first pass recreates the indexes and the second finds them present; neither may print
  // anything.
  for (int start = 0; start < 2; ++start) {
    Output run = Upgrade();
    ASSERT_TRUE(run.ok) << run.err;
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(made, Query(indexes));
  }
}

TEST_F(SchemaUpgradeTest, FailingAlterStopsTheUpgrade) {
  // With the table under another name, altering devices has nothing to act on. The name is
  // restored before the checks.
  Query("ALTER TABLE devices RENAME TO devices_aside");
  Output run = Upgrade();
  Query("ALTER TABLE devices_aside RENAME TO devices");
  EXPECT_FALSE(run.ok);
  EXPECT_NE(std::string::npos, run.err.find("A necessary database schema update could not be performed\n")) << run.err;
}

TEST_F(SchemaUpgradeTest, UnreachableDatabaseFailsAfterItsAttempts) {
  // Nothing normally listens on port 1 of the loopback address, so connecting fails. The exact
  // comparison below also requires the message to appear just once.
  gConfig.SetConfigValue("DatabaseAddress", "127.0.0.1:1");
  Output run = Upgrade();
  EXPECT_FALSE(run.ok);
  EXPECT_EQ("Could not connect to database\n", run.err);
}
