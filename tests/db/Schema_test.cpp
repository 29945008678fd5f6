/*
 * Tests the record base class and the factory that creates records by type name, using a small
 * record type that implements just enough to be loaded. The record and factory tests run without a
 * database. The SchemaTest cases load from a real groups table, which the fixture fills anew for
 * each test, and cover lookup by name, the info table and the texts of failures.
 */
#include "db/Schema.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"
#include "tests/db/TestDatabase.h"
#include "tests/base/ResultAssert.h"

namespace {

// A minimal record type over a table with id and mName.
class NamedRecord : public Schema {
 public:
  // Keeps the pointer and not a copy, so the name must outlive the record and its clones; the
  // tests pass string literals.
  explicit NamedRecord(const char* table) : mTable(table) {}
  // Carries over the table only, without id or mName, so a clone starts as a new record. The
  // caller owns it.
  Schema* Clone() override { return new NamedRecord(mTable); }
  void EnumFields(cpStringArray& names) const override {
    names.clear();
    names.PushCopy("mName");
    names.PushCopy("mNote");
  }
  Result Save() override { return Result::Refused(""); }
  std::optional<std::string> SchemaGet(const std::string&) override { return mName; }
  Result SchemaSet(const std::string&, const std::string&) override { return Result::Refused(""); }
  // Sets the id before the lookup, so it stays set even if no row is found. This overload would
  // hide the base class's Load by name, which the using declaration below brings back.
  Result Load(int id) override {
    SetID(id);
    return DatabaseConnObj()->LookupValue(mTable, "mName", "id='" + std::to_string(id) + "'", mName);
  }
  using Schema::Load;
  const char* Table() const override { return mTable; }

  std::string mName;

 private:
  const char* mTable;
};

class SchemaTest : public TestDatabase {
 protected:
  void SetUp() override {
    TestDatabase::SetUp();
    if (HasFatalFailure()) return;
    // The rows go in as 3, 1, 2 so that a list in id order cannot come from insertion order by
    // chance. The doubled quote is SQL for the single one in o'neil.
    Query("DROP TABLE IF EXISTS groups; CREATE TABLE groups (id integer primary key, mName varchar(256));"
          "INSERT INTO groups VALUES (3, 'core'), (1, 'o''neil'), (2, 'edge')");
  }
};

TEST(SchemaRecordTest, NewUntilStored) {
  NamedRecord record("groups");
  EXPECT_TRUE(record.New());
  // An id of -1 marks a record that is not stored yet; setting another id is enough to end that
  // state.
  EXPECT_EQ(-1, record.ID());
  record.SetID(5);
  EXPECT_FALSE(record.New());
  EXPECT_TRUE(record.HaveField("mNote"));
  EXPECT_FALSE(record.HaveField("mnote"));
  cpStringArray headings;
  headings.PushCopy("first");
  record.InfoTableHeadings(headings);
  // The headings are appended and not replaced: one was there and two are added.
  EXPECT_EQ(3u, headings.size());
  EXPECT_STREQ("Name", headings.back());
}

TEST(SchemaFactoryTest, CompletesTypeNamesAndCreatesFreshRecords) {
  SchemaFactory empty;
  cpStringArray types;
  empty.EnumTypes(types);
  EXPECT_TRUE(types.empty());

  SchemaFactory factory;
  for (const char* table : {"devices", "interfaces", "schedules", "lists", "groups"}) {
    factory.Register(new NamedRecord(table));
  }
  factory.EnumTypes(types);
  char* joined = types.Join(",");
  EXPECT_STREQ("devices,interfaces,schedules,lists,groups", joined);
  // This form of Join returns an allocated buffer that the caller has to free.
  free(joined);

  // A beginning such as "dev" is completed in place to "devices", while an unknown name stays as
  // it was. The empty string counts as not found although every type begins with it.
  struct Case {
    const char* in;
    bool found;
    const char* out;
  } cases[] = {{"dev", true, "devices"}, {"zz", false, "zz"}, {"lists", true, "lists"}, {"", false, ""}};
  for (const Case& c : cases) {
    std::string name = c.in;
    EXPECT_EQ(c.found, factory.HaveType(name)) << c.in;
    EXPECT_EQ(c.out, name);
  }
  std::string name = "sch";
  // The first call also completes name from "sch" to "schedules", so the second one looks up the
  // full name. Each call gives a separate record that the caller deletes.
  Schema* first = factory.Create(name);
  Schema* second = factory.Create(name);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("schedules", name);
  EXPECT_NE(first, second);
  EXPECT_STREQ("schedules", first->Table());
  delete first;
  delete second;
  name = "nothing";
  EXPECT_EQ(nullptr, factory.Create(name));
}

TEST_F(SchemaTest, LoadsByNameWithQuotesDoubled) {
  NamedRecord record("groups");
  // The quote in the name has to be doubled on its way into the SQL condition, or it would end the
  // string literal early.
  ASSERT_TRUE(Succeeded(record.Load(std::string("o'neil"))));
  EXPECT_EQ(1, record.ID());
  EXPECT_EQ("o'neil", record.mName);
  Result failed = record.Load(std::string("eth0"));
  EXPECT_EQ("groups eth0 not found", failed.Message());
}

TEST_F(SchemaTest, InfoTableListsIdAndNameInIdOrder) {
  NamedRecord record("groups");
  cpStringTable table;
  ASSERT_TRUE(record.LoadInfoTable(table).IsOk());
  ASSERT_EQ(2u, table.Width());
  ASSERT_EQ(3u, table.Height());
  // Get takes the column first and then the row, so (1, 2) is the name in the third row, the one
  // with id 3.
  EXPECT_STREQ("1", table.Get(0, 0));
  EXPECT_STREQ("o'neil", table.Get(1, 0));
  EXPECT_STREQ("core", table.Get(1, 2));
  NamedRecord missing("nothing");
  Result failed = missing.LoadInfoTable(table);
  EXPECT_EQ(Result::Code::kFailed, failed.GetCode());
  EXPECT_EQ("Could not load list from database:  relation \"nothing\" does not exist", failed.Message());
}

}  // namespace
