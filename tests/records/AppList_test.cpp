/*
 * Exercises AppList in memory and against the database: pending events, references to other lists,
 * packed working copies, history rows, loads of deleted lists, and networks overridden per device
 * or interface. The plain TEST cases build their lists by hand, while the TEST_F cases save lists
 * and compare what later loads and direct SQL queries return. For the overrides a fixture stores a
 * global network, two local copies and an interface list whose rule names the global one. A test
 * then inserts the override rows it needs before it loads the interface list, and asks that list
 * to replace the global network.
 */
#include "records/AppList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acl/acltext.h"
#include "base/cpNumberArray.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "records/ListLog.h"
#include "records/ListStorage.h"
#include "records/LoginState.h"
#include "tests/records/RecordsTest.h"
#include "tests/base/ResultAssert.h"

namespace {

// Turns an array into one text, so the expectations cover order and duplicates as well as the
// values.
std::string Numbers(const cpNumberArray& ids) {
  std::string text;
  ids.Join(text, ",");
  return text;
}

cpNumberArray Array(std::initializer_list<int> values) {
  cpNumberArray ids;
  for (int value : values) ids.Push(value);
  return ids;
}

TEST(AppListEventTest, MergesPendingEvents) {
  // Repeating the pending event keeps its number and takes the latest note. A different event
  // turns it into 14 and clears the note, so 1 "a" then 2 "b" gives 14 with "". In the third case
  // the last event equals the 14 already pending, so its note "both" stands. In the fourth, 3
  // differs from 14 and the note is cleared.
  const struct {
    std::vector<std::pair<int, const char*>> events;
    int pending;
    const char* note;
  } cases[] = {
      {{{1, "a"}, {1, "b"}, {1, "c"}}, 1, "c"},
      {{{1, "a"}, {2, "b"}}, 14, ""},
      {{{1, "a"}, {2, "b"}, {14, "both"}}, 14, "both"},
      {{{14, "x"}, {3, "y"}}, 14, ""},
  };
  for (const auto& c : cases) {
    AppList list;
    EXPECT_FALSE(list.Dirty());
    for (const auto& event : c.events) list.Event(event.first, event.second);
    EXPECT_TRUE(list.Dirty());
    EXPECT_EQ(c.pending, list.PendingEvent());
    EXPECT_EQ(c.note, list.PendingNote());
  }
}

// Until a name is set the title comes from the list type, and type 9 falls back to "ACL". Once the
// name is "core" it is the title, although the type is still 9.
TEST(AppListRecordTest, TitlesFieldsAndImportNames) {
  AppList list;
  EXPECT_TRUE(list.New());
  EXPECT_STREQ("lists", list.Table());
  list.SetListType(ACLListDevice);
  EXPECT_EQ("Device Specific ACL Entries", list.Title());
  list.SetListType(9);
  EXPECT_EQ("ACL", list.Title());
  EXPECT_STREQ("Network Override", AppList::Title(ACLListNetworkOverride));
  EXPECT_TRUE(Succeeded(list.SchemaSet("name", "core")));
  EXPECT_EQ("core", list.Title());
  EXPECT_EQ("core", list.SchemaGet("name"));
  // A field that exists but cannot be set and a field that does not exist are refused with
  // different messages, so a caller can tell them apart.
  EXPECT_EQ(list.SchemaSet("type", "x").Message(), "The type field is read only");
  EXPECT_EQ(list.SchemaSet("colour", "x").Message(), "No such field");
  EXPECT_EQ(std::nullopt, list.SchemaGet("colour"));
  cpStringArray fields;
  list.EnumFields(fields);
  EXPECT_EQ(4u, fields.size());

  list.SetImportFilename("/a/b/c.txt");
  EXPECT_EQ("c.txt", list.ImportFilename());
  // A file name of 251 characters is not taken, and the earlier "c.txt" stays. Otherwise the part
  // after the last slash or backslash is kept.
  list.SetImportFilename("/a/" + std::string(251, 'x'));
  EXPECT_EQ("c.txt", list.ImportFilename());
  list.SetImportFilename("C:\\up\\d.csv");
  EXPECT_EQ("d.csv", list.ImportFilename());
}

TEST(AppListReferenceTest, TranslatesAndExcludesReferences) {
  // The two arrays run in parallel: 5 stands at index 1 of from, so it becomes 50, the value at
  // index 1 of to. 7 is not in from and has no translation.
  cpNumberArray from = Array({1, 5, 9});
  cpNumberArray to = Array({10, 50, 90});
  EXPECT_EQ(50, AppList::Translate(5, from, to));
  EXPECT_EQ(std::nullopt, AppList::Translate(7, from, to));

  AppList list;
  // The repeated 5 is kept as an entry of its own. With the service rule below, the list holds
  // four entries: 5, 7, 5 and the rule naming 7.
  ASSERT_TRUE(list.IncludeSublists(Array({5, 7, 5})).IsOk());
  ACLEntry* service = new ACLEntry(Rule(ACLPermit, 6, "10.0.0.1", 32, "0.0.0.0", 0));
  service->mTargetIsService = true;
  service->mTargetServiceID = 7;
  list.Push(service);
  // The array starts with 3 to show that GetIncludedSublists adds to what it is given. The 5 that
  // is included twice is reported once.
  cpNumberArray sublists = Array({3});
  list.GetIncludedSublists(sublists);
  EXPECT_EQ("3,5,7", Numbers(sublists));
  cpNumberArray deps;
  // 7 is both included and named by the service rule, yet it is listed once.
  list.CalcDirectDeps(deps);
  EXPECT_EQ("5,7", Numbers(deps));

  // Works on a copy, because the checks further down still need the ids 5 and 7 in the first list.
  AppList translated(list);
  translated.TranslateID(from, to);
  // deps still holds 5 and 7 from the call above and ends up without them, so CalcDirectDeps
  // replaces the contents instead of adding to them. 5 became 50, and 7, which has no counterpart,
  // became -1.
  translated.CalcDirectDeps(deps);
  EXPECT_EQ("-1,50", Numbers(deps));

  // The probe differs from the service rule in its destination address and ports and is still
  // found by both searches. Once its source mask and second source port are changed, neither finds
  // it.
  ACLEntry probe(Rule(ACLPermit, 6, "10.0.0.1", 32, "10.5.5.5", 32, 1, 2));
  EXPECT_TRUE(list.HasNetworkEntry(probe));
  EXPECT_TRUE(list.HasServiceEntry(probe));
  probe.mSourceCIDR = 120;
  probe.mSourcePort2 = 80;
  EXPECT_FALSE(list.HasNetworkEntry(probe));
  EXPECT_FALSE(list.HasServiceEntry(probe));

  // This removes the inclusion of 7 and the service rule that names 7. Two of the four entries
  // remain, both of them inclusions of 5, and the next call takes them out.
  EXPECT_TRUE(list.ExcludeListID(7));
  EXPECT_EQ(2u, list.CountList());
  EXPECT_LT(0u, list.ExcludeSublist(5));
  EXPECT_EQ(0u, list.ExcludeSublist(5)) << "nothing left to remove";
  EXPECT_EQ(nullptr, list.GetList());
  // Starts as true, so the check below passes only if the call itself sets it to false.
  bool dropped = true;
  EXPECT_TRUE(Succeeded(list.DropDeletedReferences(dropped)));
  EXPECT_FALSE(dropped) << "a list without references drops none";
}

// A rule removed for naming a list takes its exceptions along: left behind
// they would narrow the rule above it instead. An exception that names the
// list goes alone.
TEST(AppListReferenceTest, ARemovedRuleTakesItsExceptionsAlong) {
  const struct {
    const char* name;
    bool exceptNames;  // the second exception of rule 2 names list 7, not rule 2
    std::vector<std::string> left;
  } cases[] = {
      {"rule", false, {"10.0.0.1", "10.0.0.9"}},
      {"exception", true, {"10.0.0.1", "10.0.0.2", "!10.2.0.0", "10.0.0.9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppList list;
    Add(list, Rule(ACLPermit, 6, "10.0.0.1", 32, "0.0.0.0", 0));
    ACLEntry& rule = Add(list, Rule(ACLPermit, 6, "10.0.0.2", 32, "0.0.0.0", 0));
    Add(list, Rule(ACLExcept, 6, "10.2.0.0", 16, "0.0.0.0", 0));
    ACLEntry& second = Add(list, Rule(ACLExcept, 6, "10.3.0.0", 16, "0.0.0.0", 0));
    Add(list, Rule(ACLPermit, 6, "10.0.0.9", 32, "0.0.0.0", 0));
    // The reference is set after all five rules are in place. The entries are linked nodes, so
    // what Add returned earlier still points into the list.
    ACLEntry& named = c.exceptNames ? second : rule;
    named.mTargetIsNetwork = true;
    named.mTargetNetworkID = 7;
    EXPECT_TRUE(list.ExcludeListID(7));
    std::vector<std::string> left;
    for (const ACLEntry* e = list.GetList(); e != nullptr; e = e->Next()) {
      std::string text;
      ACLAddressAndMaskToText(text, e->mSource, e->mSourceCIDR);
      // Exceptions are marked with "!" and the text is cut at the slash, so the expectations need
      // no masks. Text without a slash is kept whole, since substr then gets npos as its length.
      left.push_back((e->Access() == ACLExcept ? "!" : "") + text.substr(0, text.find('/')));
    }
    EXPECT_EQ(c.left, left);
  }
}

// A working copy travels between the processes that hold the same lists:
// what one packs the other reads back whole, and text that does not read
// leaves the receiving list as it was.
TEST(AppListWorkingCopyTest, TravelsWholeAndRefusesTextThatDoesNotRead) {
  AppList list;
  list.SetComment("edge");
  list.Push(new ACLEntry(Rule(ACLPermit, 6, "10.0.0.1", 32, "0.0.0.0", 0)));
  // The pending event gives the copy a stamp and an author, so the comparisons after unpacking
  // have something to compare.
  list.Event(kEventEntriesModified, "edit");
  std::string packed;
  ASSERT_TRUE(Succeeded(list.PackWorkingCopy(packed)));
  AppList received;
  ASSERT_TRUE(Succeeded(received.UnpackWorkingCopy(packed)));
  EXPECT_EQ(std::string("edge"), received.GetComment());
  EXPECT_EQ(1u, received.CountList());
  // The copy it is and whose changes it holds go with it.
  EXPECT_NE(0u, received.CopyStamp());
  // Equality alone would also hold for two lists without a stamp, which is why the stamp is first
  // checked to be non-zero.
  EXPECT_EQ(list.CopyStamp(), received.CopyStamp());
  EXPECT_EQ(list.ChangeVersion(), received.ChangeVersion());
  EXPECT_EQ(list.PendingAuthors(), received.PendingAuthors());

  // Empty text, text of another form and a packed list cut in half are all refused. They are tried
  // on the same received list, so a trace left by one attempt would also show in the checks of the
  // next.
  for (const std::string& text : {std::string(), std::string("not a packed list"), packed.substr(0, packed.size() / 2)}) {
    const Result unpacked = received.UnpackWorkingCopy(text);
    EXPECT_EQ(Result::Code::kRefused, unpacked.GetCode()) << text;
    EXPECT_EQ(std::string("edge"), received.GetComment());
    EXPECT_EQ(1u, received.CountList());
  }
}

class AppListTest : public RecordsTest {};

TEST_F(AppListTest, CacheSaveOfNewListLogsCreationAndClearsPending) {
  AppList list = MakeList(ACLListACL, "cached", {"10.0.0.1"});
  // The list is still new, so the first save logs event 0, its creation, and not the modification
  // pending here.
  list.Event(kEventEntriesModified, "edit");
  ASSERT_TRUE(Succeeded(list.CacheSave()));
  EXPECT_FALSE(list.Dirty());
  EXPECT_EQ(-1, list.PendingEvent());
  std::string id = std::to_string(list.ID());
  EXPECT_EQ("0", Query("SELECT mEvent FROM list_log WHERE mList=" + id));
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
  list.Event(kEventEntriesAdded, "added");
  list.Event(kEventEntriesDeleted, "removed");
  ASSERT_TRUE(Succeeded(list.CacheSave()));
  // Two different events merged into 14, which dropped both notes, so nothing follows the bar.
  // Without coalesce a NULL note would make the whole joined text NULL.
  EXPECT_EQ("14|", Query("SELECT mEvent || '|' || coalesce(mNote, '') FROM list_log WHERE mList=" + id +
                         " ORDER BY id DESC LIMIT 1"));
  // Settings saves use their own event.
  list.SetComment("renamed");
  ASSERT_TRUE(Succeeded(list.Save()));
  EXPECT_EQ("13", Query("SELECT mEvent FROM list_log WHERE mList=" + id + " ORDER BY id DESC LIMIT 1"));
}

// The copy stamp names the working copy from its first change on, whatever
// changes follow; a version text gives it and the stored time back.
TEST(AppListEventTest, TheFirstChangeNamesTheCopy) {
  AppList list;
  // The time is set before the first event, and TimeOf has to read it back from the version text
  // after two changes.
  list.SetTime(1700000000.25);
  EXPECT_EQ(0u, list.CopyStamp());
  EXPECT_EQ(0u, AppList::CopyStampOf(list.ChangeVersion()));
  list.Event(kEventEntriesAdded, "");
  const uint64_t copy = list.CopyStamp();
  const std::string first = list.ChangeVersion();
  // The second change keeps the stamp but alters the version text. The stamp therefore tells which
  // copy it is, and the version tells whether that copy has changed since.
  list.Event(kEventEntriesDeleted, "");
  EXPECT_EQ(copy, list.CopyStamp());
  EXPECT_NE(first, list.ChangeVersion());
  EXPECT_EQ(copy, AppList::CopyStampOf(list.ChangeVersion()));
  EXPECT_DOUBLE_EQ(1700000000.25, AppList::TimeOf(list.ChangeVersion()));
  // Text without a readable stamp gives 0, the same answer as for an unchanged list, even where it
  // starts with a time and a number as the second one does.
  for (const char* text : {"", "1700000000.250000.12", "garbage"}) EXPECT_EQ(0u, AppList::CopyStampOf(text)) << text;
}

// A save that stores other logins' unsaved changes names them in its history
// note, so every writer of a shared working copy leaves the same trace.
TEST_F(AppListTest, ASaveNamesTheOtherAuthorsWhoseChangesItStores) {
  // The login that saves is not named, and the others appear once each in the order of their first
  // change: alice, bob, alice, robot gives "alice, bob". The addition follows the caller's note
  // after "; ", or starts with a capital letter when that note is empty.
  const struct {
    std::vector<const char*> authors;  // the last one saves
    const char* note;
    const char* logged;
  } cases[] = {
      {{"robot"}, "AddEntry", "AddEntry"},
      {{"robot", "robot"}, "AddEntry", "AddEntry"},
      {{"alice", "robot"}, "AddEntry", "AddEntry; stored with the unsaved changes of alice in the list editor"},
      {{"alice", "bob", "alice", "robot"}, "",
       "Stored with the unsaved changes of alice, bob in the list editor"},
  };
  for (const auto& c : cases) {
    AppList list = MakeList(ACLListACL, "shared", {"10.0.0.1"});
    for (const char* author : c.authors) {
      // Events are credited to the login in force when they are made. The last author is still in
      // force after the loop, so the save below runs under that name.
      OverrideLogin(author);
      list.Event(kEventEntriesAdded, c.note);
    }
    ASSERT_TRUE(Succeeded(list.CacheSave()));
    EXPECT_TRUE(list.PendingAuthors().empty());
    // The row reads as user, bar, note. All four cases are saved by robot, so the first six
    // characters are cut off before the comparison.
    EXPECT_EQ(c.logged, Query("SELECT mUser || '|' || coalesce(mNote, '') FROM list_log WHERE mList=" +
                              std::to_string(list.ID()) + " ORDER BY id DESC LIMIT 1")
                            .substr(strlen("robot|")));
  }
  OverrideLogin("tester");
}

TEST_F(AppListTest, DeletedListIsFoundOnlyByTheLoadsThatIncludeIt) {
  AppList list = MakeList(ACLListNetwork, "old hosts", {"10.0.0.1"});
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventListCreated, "")));
  ASSERT_TRUE(Succeeded(DeleteACL(list.ID(), false)));
  AppList loaded;
  EXPECT_EQ(Result::Code::kNotFound, loaded.LoadSimple(list.ID(), false).GetCode());
  Result normal = loaded.LoadNormal(list.ID());
  EXPECT_EQ(Result::Code::kNotFound, normal.GetCode());
  EXPECT_EQ("The requested list could not be loaded, id " + std::to_string(list.ID()) + "\n", normal.Message());
  EXPECT_FALSE(loaded.LoadLight(list.ID(), false).IsOk());
  // Deletion keeps the row, and passing true lets this load return it. LoadLight leaves the
  // entries out, so GetList is null here although the stored list has a rule.
  ASSERT_TRUE(Succeeded(loaded.LoadLight(list.ID(), true)));
  EXPECT_TRUE(loaded.GetDeleted());
  EXPECT_FALSE(loaded.IsDataLoaded());
  EXPECT_EQ(nullptr, loaded.GetList());
  AppList full;
  // Load finds the deleted list without being asked to and reads its entries. The equal DiffForm
  // shows that deletion left the contents as they were.
  ASSERT_TRUE(Succeeded(full.Load(list.ID())));
  EXPECT_TRUE(full.GetDeleted());
  EXPECT_TRUE(full.IsDataLoaded());
  EXPECT_EQ(DiffForm(list), DiffForm(full));
  cpStringTable table;
  ASSERT_TRUE(full.LoadInfoTable(table).IsOk());
  // Column 0 holds the list ids, and the deleted list must not be among them.
  for (uint32_t row = 0; row < table.Height(); ++row) EXPECT_NE(list.ID(), table.toi(0, row));
}

// The three networks share the name "servers" and differ in their address, so the entries alone
// tell which one was used. After SetUp nothing is overridden yet.
class AppListOverrideTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    mGlobal = MakeList(ACLListNetwork, "servers", {"10.0.0.1"});
    mDeviceCopy = MakeList(ACLListNetworkOverride, "servers", {"10.2.2.2"});
    mInterfaceCopy = MakeList(ACLListNetworkOverride, "servers", {"10.3.3.3"});
    // Goes through pointers because saving gives the members their ids, and a braced list of the
    // objects themselves would hold copies.
    for (AppList* list : {&mGlobal, &mDeviceCopy, &mInterfaceCopy}) ASSERT_TRUE(Succeeded(SaveACL(*list, kEventListCreated, "")));
    mInterfaceList = MakeList(ACLListInterface, "", {});
    ACLEntry* rule = new ACLEntry(Rule(ACLPermit, 6, "0.0.0.0", 0, "0.0.0.0", 0));
    rule->mSourceIsNetwork = true;
    // The rule refers to the network by id, so mGlobal has to be saved before this point.
    rule->mSourceNetworkID = static_cast<unsigned int>(mGlobal.ID());
    mInterfaceList.Push(rule);
    ASSERT_TRUE(Succeeded(SaveACL(mInterfaceList, kEventListCreated, "")));
    mDevice = Query("INSERT INTO devices (id, mName) VALUES (nextval('devices_seq'), 'r1') RETURNING id");
    // This row is what ties the interface list to its interface and device. Without it LoadNormal
    // fails for that list, as a test below shows.
    mInterface = Query("INSERT INTO interfaces (id, mParent, mName, mList) VALUES (nextval('interfaces_seq'), " +
                       mDevice + ", 'eth0', " + std::to_string(mInterfaceList.ID()) + ") RETURNING id");
  }
  // The row says that on this device mLocal stands in for mGlobal. OverrideOnInterface does the
  // same for one interface, and both may exist at once.
  void OverrideOnDevice() {
    Query("INSERT INTO device_overrides (id, mDevice, mGlobal, mLocal) VALUES (nextval('device_overrides_seq'), " +
          mDevice + ", " + std::to_string(mGlobal.ID()) + ", " + std::to_string(mDeviceCopy.ID()) + ")");
  }
  void OverrideOnInterface() {
    Query("INSERT INTO interface_overrides (id, mTarget, mGlobal, mLocal) VALUES "
          "(nextval('interface_overrides_seq'), " +
          mInterface + ", " + std::to_string(mGlobal.ID()) + ", " + std::to_string(mInterfaceCopy.ID()) + ")");
  }
  // The network the interface list's rule sees, and its direct dependencies.
  std::string Resolved() {
    // Runs the three forms of OverrideNetwork, on a list, an array of ids and a single id, and
    // joins the results as source, id and dependencies, so one comparison shows whether they
    // agree.
    AppList list;
    EXPECT_TRUE(Succeeded(list.LoadNormal(mInterfaceList.ID())));
    AppList network;
    EXPECT_TRUE(Succeeded(network.LoadSimple(mGlobal.ID(), false)));
    EXPECT_TRUE(Succeeded(list.OverrideNetwork(network)));
    // Only the contents are replaced. The network keeps the global id, so references to it still
    // match.
    EXPECT_EQ(mGlobal.ID(), network.ID());
    // The array names the global network twice, next to an id that no override mentions. The
    // duplicate must collapse and 999999 must stay.
    cpNumberArray deps = Array({999999, mGlobal.ID(), mGlobal.ID()});
    list.OverrideNetwork(deps);
    std::optional<std::string> entries = network.SchemaGet("list");
    std::string source = entries == mGlobal.SchemaGet("list")          ? "global"
                         : entries == mDeviceCopy.SchemaGet("list")    ? "device"
                         : entries == mInterfaceCopy.SchemaGet("list") ? "interface"
                                                                       : "?";
    return source + " " + std::to_string(list.OverrideNetwork(mGlobal.ID())) + " " + Numbers(deps);
  }
  std::string Id(const AppList& list) { return std::to_string(list.ID()); }

  AppList mGlobal, mDeviceCopy, mInterfaceCopy, mInterfaceList;
  std::string mDevice, mInterface;
};

TEST_F(AppListOverrideTest, WithoutOverrideTheGlobalNetworkStays) {
  EXPECT_EQ("global " + Id(mGlobal) + " " + Id(mGlobal) + ",999999", Resolved());
}

TEST_F(AppListOverrideTest, DeviceOverrideReplacesGlobalNetwork) {
  OverrideOnDevice();
  // The global id is gone from the array and the local one comes after 999999. Without an override
  // the global id stays and comes first.
  EXPECT_EQ("device " + Id(mDeviceCopy) + " 999999," + Id(mDeviceCopy), Resolved());
}

TEST_F(AppListOverrideTest, InterfaceOverrideWinsOverDevice) {
  OverrideOnDevice();
  OverrideOnInterface();
  // Both override rows are present here, so the result shows which one takes precedence.
  EXPECT_EQ("interface " + Id(mInterfaceCopy) + " 999999," + Id(mInterfaceCopy), Resolved());
  // The saved dependencies name the local copy.
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(mInterfaceList.ID())));
  list.Push(new ACLEntry(Rule(ACLDeny, 6, "10.0.0.9", 32, "0.0.0.0", 0)));
  ASSERT_TRUE(Succeeded(SaveACL(list, kEventEntriesAdded, "")));
  // mDependencies is stored as base64 text. Decoded, it holds the id of the interface's copy and
  // nothing else, although the rule itself names the global network.
  EXPECT_EQ(Id(mInterfaceCopy),
            Query("SELECT convert_from(decode(mDependencies, 'base64'), 'UTF8') FROM lists WHERE id=" + Id(list)));
}

TEST_F(AppListOverrideTest, OwnersAndTitlesOfOverridesAndOwnLists) {
  OverrideOnInterface();
  // A local copy shares its name with the global network, so its long title adds the interface it
  // belongs to.
  EXPECT_EQ("servers : Interface eth0", mInterfaceCopy.LongTitle());
  EXPECT_EQ("servers", mGlobal.LongTitle());
  int device = -1, iface = -1, group = -1;
  ASSERT_TRUE(mInterfaceList.FillInRelations(device, iface, group).IsOk());
  EXPECT_EQ(mDevice, std::to_string(device));
  EXPECT_EQ(mInterface, std::to_string(iface));
  EXPECT_EQ(-1, group);
  device = iface = -1;
  // This list was never saved and no group points to it, so there is no owner to find.
  EXPECT_EQ(Result::Code::kNotFound, MakeList(ACLListGroup, "", {}).FillInRelations(device, iface, group).GetCode());
  cpStringTable names;
  ASSERT_TRUE(AppList::LoadNameTable(names).IsOk());
  // The names are attached to a copy, which leaves the fixture's list as it was. The rule then
  // gives the network's comment without that network having been loaded.
  AppList shown = mInterfaceList;
  shown.SetupACLNames(names);
  ASSERT_NE(nullptr, shown.GetNetworkByID(mGlobal.ID(), false));
  EXPECT_STREQ("servers", shown.GetNetworkByID(mGlobal.ID(), false)->GetComment());
}

TEST_F(AppListOverrideTest, OtherKindsNeverOverride) {
  OverrideOnDevice();
  AppList acl;
  ASSERT_TRUE(Succeeded(acl.LoadNormal(mGlobal.ID())));
  // A network list loads no overrides even though a device row for it exists, so the id 5 comes
  // back unchanged.
  EXPECT_FALSE(acl.OverridesLoaded());
  EXPECT_EQ(5, acl.OverrideNetwork(5));
}

TEST_F(AppListOverrideTest, InterfaceListWithoutInterfaceFailsToLoad) {
  Query("UPDATE interfaces SET mList=NULL");
  AppList list;
  EXPECT_FALSE(list.LoadNormal(mInterfaceList.ID()).IsOk());
  // The load fails, yet the overrides count as loaded, with both tables empty.
  EXPECT_TRUE(list.OverridesLoaded());
  EXPECT_EQ(0u, list.TargetOverrides().Height());
  EXPECT_EQ(0u, list.DeviceOverrides().Height());
}

TEST_F(AppListOverrideTest, MissingLocalCopyLeavesNetworkEmpty) {
  OverrideOnDevice();
  // The override row still points at the copy, which is now marked as deleted, so the replacement
  // is named but cannot be loaded.
  Query("UPDATE lists SET deleted=1 WHERE id=" + Id(mDeviceCopy));
  AppList list;
  ASSERT_TRUE(Succeeded(list.LoadNormal(mInterfaceList.ID())));
  AppList network;
  ASSERT_TRUE(Succeeded(network.LoadSimple(mGlobal.ID(), false)));
  EXPECT_FALSE(list.OverrideNetwork(network).IsOk());
  // The network held the global rule before the call. On failure it ends up empty, so the global
  // addresses are not mistaken for the overridden ones.
  EXPECT_EQ(nullptr, network.GetList());
}

}  // namespace
