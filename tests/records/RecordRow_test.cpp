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

}  // namespace
