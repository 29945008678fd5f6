/*
 * Exercises a tracker against a real database: its fields by name, saving, loading, and the
 * refusals of both. Each test sets a tracker up through its setters, saves it, then reads the
 * tables directly with SQL, so that a wrong row cannot be hidden by the class's own loading. Log
 * lines are captured in memory to check what a save or a failed load reports. A tracker needs a
 * device before it can be saved, so the tests that expect a save to succeed store a device first.
 */
#include "records/Tracker.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "base/cpStringArray.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/base/ResultAssert.h"

namespace {

// The log lines written while it lives.
class Lines : public LogOutput {
 public:
  // Capturing starts with construction, so declare it just before the call whose log lines matter.
  Lines() : LogOutput(cpConfig()) { cpLogSetCaptureOutput(this); }
  // Capture is switched off before the text is destroyed; otherwise later log calls would reach a
  // dead object. It resets to none rather than to an earlier capture, so two of these must not
  // overlap.
  ~Lines() override { cpLogSetCaptureOutput(nullptr); }
  void OutputMsg(int /*priority*/, const std::string& message) override { mText += message + "\n"; }
  bool Has(const std::string& text) const { return mText.find(text) != std::string::npos; }
  std::string mText;
};

class TrackerTest : public RecordsDatabase {
 protected:
  // The condition "true" matches every row, so this is the size of the whole table.
  static int Trackers() { return CountRows("trackers", "true"); }
};

TEST_F(TrackerTest, FieldsByName) {
  Tracker tracker;
  cpStringArray names;
  tracker.EnumFields(names);
  ASSERT_EQ(3u, names.size());
  EXPECT_STREQ("remotelist", names.Get(0));
  EXPECT_STREQ("list", names.Get(1));
  EXPECT_STREQ("device", names.Get(2));
  // An unset list or device reads as "-1", not as empty text.
  EXPECT_EQ("-1", tracker.SchemaGet("list"));
  EXPECT_EQ("-1", tracker.SchemaGet("device"));

  for (const char* readOnly : {"list", "device"}) {
    EXPECT_EQ(tracker.SchemaSet(readOnly, "12").Message(), "This field is read only") << readOnly;
    // The refused "12" must not have been stored before the refusal was returned.
    EXPECT_EQ("-1", tracker.SchemaGet(readOnly));
  }
  EXPECT_EQ(tracker.SchemaSet("name", "x").Message(), "No such field");
  // An unknown name gives no value at all, which keeps it apart from a known field that is empty.
  EXPECT_EQ(std::nullopt, tracker.SchemaGet("name"));
  EXPECT_TRUE(Succeeded(tracker.SchemaSet("remotelist", "edge-in")));
  EXPECT_EQ("edge-in", tracker.SchemaGet("remotelist"));
  // Empty text is a valid remote name and clears the earlier one.
  EXPECT_TRUE(Succeeded(tracker.SchemaSet("remotelist", "")));
  EXPECT_EQ("", tracker.RemoteName());
}

// A new tracker without a list gets an empty list of its list name first;
// the second save updates the same row. The remote name is kept as typed,
// quotes and all.
TEST_F(TrackerTest, SaveCreatesTheListThenUpdatesTheRow) {
  int device = SaveDevice("edge");
  Tracker tracker;
  tracker.SetDevice(device);
  tracker.SetListName("edge copy");
  tracker.SetRemoteName("it's \"in\"");
  Lines log;
  ASSERT_TRUE(Succeeded(tracker.Save()));
  int id = tracker.ID();
  ASSERT_GT(id, 0);
  EXPECT_TRUE(log.Has("New tracker id " + std::to_string(id) + " created by tester")) << log.mText;
  std::string list = Query("SELECT id FROM lists WHERE mName='edge copy'");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(std::stoi(list), tracker.List());
  // Creating the list must also leave exactly one history row of event 0 for it.
  EXPECT_EQ("1", Query("SELECT count(*) FROM list_log WHERE mEvent=0 AND mList=" + list));
  EXPECT_EQ("it's \"in\"", Query("SELECT mRemoteList FROM trackers WHERE id=" + std::to_string(id)));

  tracker.SetRemoteName("edge-out");
  ASSERT_TRUE(Succeeded(tracker.Save()));
  EXPECT_EQ(id, tracker.ID());
  // The id alone would not show a stray second row, so the table is counted as well.
  EXPECT_EQ(1, Trackers());
  EXPECT_TRUE(log.Has("Tracker id " + std::to_string(id) + " modified by tester")) << log.mText;

  // A fresh object takes its values from the database alone, not from what the saved tracker still
  // holds in memory.
  Tracker loaded;
  ASSERT_TRUE(Succeeded(loaded.Load(id)));
  EXPECT_EQ(device, loaded.Device());
  EXPECT_EQ(tracker.List(), loaded.List());
  EXPECT_EQ("edge-out", loaded.RemoteName());
  EXPECT_EQ("edge copy is tracking edge-out on Device: edge", loaded.Title(true));
  EXPECT_EQ("edge copy is tracking edge-out", loaded.Title(false));
}

// A new tracker's list is made with its row or not at all: a row the server
// refuses leaves no list and no history behind, and the tracker, still new,
// gets a list of its own when it is saved again.
TEST_F(TrackerTest, ARefusedRowLeavesNoListBehind) {
  const int device = SaveDevice("edge");
  // Counted after the device is saved, so that only the tracker's own save can change the numbers.
  const std::string lists = Query("SELECT count(*) FROM lists");
  const std::string history = Query("SELECT count(*) FROM list_log");
  Query(
      "CREATE OR REPLACE FUNCTION refuse_tracker() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
      "LANGUAGE plpgsql");
  // The trigger fires on the insert into trackers and leaves the lists table alone, so a list made
  // in the same save has to be undone by the rollback.
  Query("CREATE TRIGGER refuse BEFORE INSERT ON trackers FOR EACH ROW EXECUTE FUNCTION refuse_tracker()");
  Tracker tracker;
  tracker.SetDevice(device);
  tracker.SetListName("edge copy");
  tracker.SetRemoteName("edge-in");
  const Result refused = tracker.Save();
  // Dropped before the checks, so that a failing one cannot leave it in place, and so that the
  // second save can succeed.
  Query("DROP TRIGGER refuse ON trackers");
  EXPECT_FALSE(refused.IsOk());
  EXPECT_EQ(0, Trackers());
  EXPECT_EQ(lists, Query("SELECT count(*) FROM lists"));
  EXPECT_EQ(history, Query("SELECT count(*) FROM list_log"));
  EXPECT_LE(tracker.ID(), 0);
  // The list id must be unset again: a tracker that kept the id of the undone list would point its
  // next save at a list that does not exist.
  EXPECT_EQ(-1, tracker.List());

  ASSERT_TRUE(Succeeded(tracker.Save()));
  EXPECT_EQ(1, Trackers());
  EXPECT_EQ(std::to_string(tracker.List()), Query("SELECT id FROM lists WHERE mName='edge copy'"));
}

TEST_F(TrackerTest, SaveAndLoadRefusals) {
  Tracker noDevice;
  noDevice.SetListName("orphan");
  const Result refused = noDevice.Save();
  EXPECT_EQ(Result::Code::kRefused, refused.GetCode());
  EXPECT_EQ("The tracker has no device", refused.Message()) << "a reason of its own, not an earlier failure's";
  EXPECT_EQ(0, Trackers());
  EXPECT_EQ("0", Query("SELECT count(*) FROM lists"));

  // A list already set is used as it is.
  int device = SaveDevice("edge");
  Tracker first;
  first.SetDevice(device);
  // No list name was set here, and the save still makes a list.
  ASSERT_TRUE(Succeeded(first.Save()));
  EXPECT_GT(first.List(), 0);
  std::string lists = Query("SELECT count(*) FROM lists");
  Tracker second;
  second.SetDevice(device);
  second.SetList(first.List());
  ASSERT_TRUE(Succeeded(second.Save()));
  // The second tracker shares the first one's list, so the number of lists stays the same.
  EXPECT_EQ(lists, Query("SELECT count(*) FROM lists"));

  // One id beyond the last row saved, and two that are not positive, all fail with the same
  // message.
  for (int id : {second.ID() + 100, 0, -1}) {
    Tracker tracker;
    tracker.SetRemoteName("kept");
    Lines log;
    Result failed = tracker.Load(id);
    EXPECT_EQ("Tracker id " + std::to_string(id) + " not found", failed.Message()) << id;
    // A failed load must leave the fields as they were, which the name set beforehand shows.
    EXPECT_EQ("kept", tracker.RemoteName()) << id;
    EXPECT_TRUE(log.Has("Unable to load tracker id " + std::to_string(id) + ": ")) << log.mText;
  }
}

}  // namespace
