#include "records/RecordRow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "records/Device.h"
#include "records/Group.h"
#include "records/Interface.h"
#include "records/ListStorage.h"
#include "records/Tracker.h"
#include "tests/base/ResultAssert.h"
#include "tests/records/RecordsDatabase.h"

namespace {

class RecordDeletedMeanwhile : public RecordsDatabase {
 protected:
  // What a save could leave behind: the lists' names and deletion marks,
  // their history, and the member and override rows.
  static std::string Traces() {
    return Query("SELECT coalesce(string_agg(id || ':' || mName || ':' || deleted, ',' ORDER BY id), '') FROM lists") +
           "/" + Query("SELECT count(*) FROM list_log") + "/" +
           Query("SELECT (SELECT count(*) FROM group_device) + (SELECT count(*) FROM group_interface) + "
                 "(SELECT count(*) FROM group_group) + (SELECT count(*) FROM device_overrides) + "
                 "(SELECT count(*) FROM interface_overrides)");
  }
};

// A form or a command loads a record, another session deletes it, then the
// save runs: it says the record is not found, as a load of it would, and
// stores nothing, neither the row nor its list's new name, nor memberships.
TEST_F(RecordDeletedMeanwhile, SaveSaysNotFoundAndStoresNothing) {
  const int device = SaveDevice("parent");
  const int member = SaveDevice("member");
  const struct {
    const char* kind;
    std::function<Schema*()> make;
    std::function<void(Schema&)> fill;
    std::function<Result(int id)> remove;
    const char* field;
    // What the save says; empty: what a load of the id says.
    std::string said;
  } cases[] = {
      {"device", [] { return new Device(); }, [](Schema&) {},
       [](int id) {
         Device other;
         Result loaded = other.Load(id);
         return loaded.IsOk() ? other.Delete() : loaded;
       },
       "name", ""},
      {"interface", [] { return new Interface(); },
       [device](Schema& record) { static_cast<Interface&>(record).SetParent(device); },
       [](int id) {
         Interface other;
         Result loaded = other.Load(id);
         return loaded.IsOk() ? other.Delete() : loaded;
       },
       "name", ""},
      {"group without members", [] { return new Group(); }, [](Schema&) {},
       [](int id) {
         Group other;
         Result loaded = other.Load(id);
         return loaded.IsOk() ? other.Delete() : loaded;
       },
       "name", "Unable to save the group... Perhaps the group has been deleted?"},
      {"group with a member", [] { return new Group(); },
       [member](Schema& record) { static_cast<Group&>(record).Devices().Push(member); },
       [](int id) {
         Group other;
         Result loaded = other.Load(id);
         return loaded.IsOk() ? other.Delete() : loaded;
       },
       "name", "Unable to save the group... Perhaps the group has been deleted?"},
      {"tracker", [] { return new Tracker(); },
       [device](Schema& record) { static_cast<Tracker&>(record).SetDevice(device); },
       [](int id) { return DeleteTracker(id); }, "remotelist", ""},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Schema> record(c.make());
    c.fill(*record);
    ASSERT_TRUE(Succeeded(record->SchemaSet(c.field, "before"))) << c.kind;
    ASSERT_TRUE(Succeeded(record->Save())) << c.kind;
    const int id = record->ID();
    ASSERT_TRUE(Succeeded(c.remove(id))) << c.kind;
    std::unique_ptr<Schema> fresh(c.make());
    const std::string said = c.said.empty() ? fresh->Load(id).Message() : c.said;
    const std::string before = Traces();
    FakeStatusDaemon& daemon = Listen();

    ASSERT_TRUE(Succeeded(record->SchemaSet(c.field, "after"))) << c.kind;
    Result saved = record->Save();
    EXPECT_FALSE(saved.IsOk()) << c.kind;
    EXPECT_EQ(said, saved.Message()) << c.kind;
    EXPECT_EQ(0, CountRows(record->Table(), "id=" + std::to_string(id))) << c.kind;
    EXPECT_EQ(before, Traces()) << c.kind;
    EXPECT_EQ(std::vector<std::string>{}, daemon.Lines()) << c.kind;
  }
}

class RecordSavedMeanwhile : public RecordDeletedMeanwhile {};

// A form shows a device or an interface, another session saves it, then the
// form's edit is saved: refused in the words of a list saved over a newer
// version, storing nothing, neither the row nor its list's new name. Loaded
// again, the edit saves, and the row has a new version.
TEST_F(RecordSavedMeanwhile, AnEditOfAnOlderVersionStoresNothing) {
  const int device = SaveDevice("parent");
  const struct {
    const char* kind;
    std::function<Schema*()> make;
    std::function<void(Schema&)> fill;
    std::function<Result(Schema&, double)> editOf;
    std::function<double(Schema&)> version;
  } cases[] = {
      {"Device", [] { return new Device(); }, [](Schema&) {},
       [](Schema& record, double version) { return static_cast<Device&>(record).EditOfVersion(version); },
       [](Schema& record) { return static_cast<Device&>(record).Version(); }},
      {"Interface", [] { return new Interface(); },
       [device](Schema& record) { static_cast<Interface&>(record).SetParent(device); },
       [](Schema& record, double version) { return static_cast<Interface&>(record).EditOfVersion(version); },
       [](Schema& record) { return static_cast<Interface&>(record).Version(); }},
  };
  const std::string words = " after it was loaded: reload it and make the change again";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::unique_ptr<Schema> record(c.make());
    c.fill(*record);
    ASSERT_TRUE(Succeeded(record->SchemaSet("name", "before")));
    ASSERT_TRUE(Succeeded(record->Save()));
    const int id = record->ID();
    const std::string stored = "id=" + std::to_string(id);
    std::unique_ptr<Schema> form(c.make());
    std::unique_ptr<Schema> other(c.make());
    ASSERT_TRUE(Succeeded(form->Load(id)));
    ASSERT_TRUE(Succeeded(other->Load(id)));
    const double shown = c.version(*form);
    EXPECT_EQ(Query("SELECT mMTime FROM " + std::string(record->Table()) + " WHERE " + stored),
              Query("SELECT " + TimeText(shown) + "::double precision"));
    ASSERT_TRUE(Succeeded(other->SchemaSet("name", "other")));
    ASSERT_TRUE(Succeeded(other->Save()));
    const std::string before = Traces();
    FakeStatusDaemon& daemon = Listen();

    // Loaded before the other save: the save itself finds the newer version.
    ASSERT_TRUE(Succeeded(c.editOf(*form, shown)));
    ASSERT_TRUE(Succeeded(form->SchemaSet("name", "mine")));
    Result saved = form->Save();
    EXPECT_EQ(Result::Code::kConflict, saved.GetCode()) << saved.Message();
    EXPECT_EQ(0u, saved.Message().find(std::string(c.kind) + " \"other\" was changed by another session at "))
        << saved.Message();
    EXPECT_NE(std::string::npos, saved.Message().find(words)) << saved.Message();
    EXPECT_EQ(1, CountRows(record->Table(), stored + " AND mName='other'"));
    EXPECT_EQ(before, Traces());
    EXPECT_EQ(std::vector<std::string>{}, daemon.Lines());

    // Loaded after it: the edit of the version shown is refused at once.
    std::unique_ptr<Schema> fresh(c.make());
    ASSERT_TRUE(Succeeded(fresh->Load(id)));
    Result edited = c.editOf(*fresh, shown);
    EXPECT_EQ(Result::Code::kConflict, edited.GetCode()) << edited.Message();
    EXPECT_NE(std::string::npos, edited.Message().find(words)) << edited.Message();

    // An edit of the stored version saves, and moves the version on.
    ASSERT_TRUE(Succeeded(c.editOf(*fresh, c.version(*fresh))));
    ASSERT_TRUE(Succeeded(fresh->SchemaSet("name", "mine")));
    ASSERT_TRUE(Succeeded(fresh->Save()));
    EXPECT_EQ(1, CountRows(record->Table(), stored + " AND mName='mine'"));
    EXPECT_LT(c.version(*other), c.version(*fresh));
  }
}

}  // namespace
