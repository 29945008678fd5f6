/*
 * Checks the device record, from its plain setters up to its rows in the database. The first tests
 * need no database: they cover clamping, defaults, tracker timing, access by field name and the
 * advanced option texts. The DeviceRecord tests save, load, search and delete real rows, along
 * with the access list, lock row, interfaces, overrides and group memberships tied to a device.
 * Deleting is all or nothing, and credentials must stay out of both the stored text and the log.
 * Expected default texts are kept here as constants, so a change to the record's texts has to be
 * made here too.
 */
#include "records/Device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "records/AuthTemplate.h"
#include "records/Interface.h"
#include "records/OwnList.h"
#include "tests/records/RecordsDatabase.h"
#include "tests/base/ResultAssert.h"

namespace {

// A code past the end gives the last entry and a negative one the first, so a description lookup
// stays inside its table. Type 12 becomes 11 and protocol 7 becomes 6, while -1 and -3 become 0.
TEST(DeviceFields, DescriptorsAndCodesAreClampedToTheirTables) {
  EXPECT_STREQ(Device::GetTypeDesc(99), "iptables");
  EXPECT_STREQ(Device::GetTypeDesc(3), "Cisco PIX");
  EXPECT_STREQ(Device::GetProtoDesc(-5), "SSH");
  EXPECT_STREQ(Device::GetProtoDesc(6), "SSH+SCP Client");
  EXPECT_STREQ(Device::GetAuthDesc(3), "Prompt For Credentials");
  Device device;
  device.SetType(12);
  EXPECT_EQ(device.Type(), 11);
  device.SetType(-1);
  EXPECT_EQ(device.Type(), 0);
  device.SetProto(7);
  EXPECT_EQ(device.Proto(), 6);
  device.SetAuthType(-3);
  EXPECT_EQ(device.AuthType(), 0);
}

TEST(DeviceFields, NameLosesOneLeadingSlash) {
  Device device;
  device.SetName("/core/r1");
  EXPECT_EQ(device.Name(), "core/r1");
  // Only the first slash goes, so a name typed with two still starts with one.
  device.SetName("//r1");
  EXPECT_EQ(device.Name(), "/r1");
}

// A period that parses but is too short is raised to the minimum, 1 minute for the timeout and 10
// for the tracker; "-1 day" counts as too short. Empty or unreadable text gets the defaults
// instead, 5 and 30 minutes. Accepted text is kept as typed, so "1 hour" does not come back as "60
// min".
TEST(DeviceFields, TimeoutAndTrackerIntervalHaveMinimums) {
  struct Case {
    const char* text;
    const char* timeout;
    const char* tracker;
  } cases[] = {
      {"30 sec", "1 min", "10 min"},   {"-1 day", "1 min", "10 min"},  {"2 min", "2 min", "10 min"},
      {"5 min", "5 min", "10 min"},    {"1 hour", "1 hour", "1 hour"}, {"", "5 min", "30 min"},
      {"soon", "5 min", "30 min"},
  };
  for (const Case& c : cases) {
    Device device;
    device.SetTimeout(c.text);
    device.SetTrackerInterval(c.text);
    EXPECT_EQ(device.Timeout(), c.timeout) << c.text;
    EXPECT_EQ(device.TrackerInterval(), c.tracker) << c.text;
  }
  EXPECT_EQ(Device().TimeoutSecs(), 300);
}

// The default interval is 30 minutes, or 1800 seconds, and the check is due only when strictly
// more has passed. A device with no check recorded is due at once.
TEST(DeviceFields, TrackerCheckIsDueOnlyAfterTheInterval) {
  Device device;
  const time_t now = 1700000000;
  EXPECT_TRUE(device.IsTrackerCheckDue(now));
  device.SetLastTrackerCheck(now - 1799);
  EXPECT_FALSE(device.IsTrackerCheckDue(now));
  device.SetLastTrackerCheck(now - 1800);
  EXPECT_FALSE(device.IsTrackerCheckDue(now));
  // Half a second over the interval is enough, so the fraction of the stored time must not be
  // rounded away.
  device.SetLastTrackerCheck(now - 1800.5);
  EXPECT_TRUE(device.IsTrackerCheckDue(now));
  device.SetLastTrackerCheck(now - 1801);
  EXPECT_TRUE(device.IsTrackerCheckDue(now));
}

// After failed checks the next one comes a minute later, then two, four ...
// minutes, and never later than the interval.
TEST(DeviceFields, AfterFailedChecksTheTrackerRetriesSoonerByDoublingWaits) {
  const time_t now = 1700000000;
  // The wait after n failures is 60 * 2^(n-1) seconds, capped at the interval. Five failures give
  // 960, so 961 seconds is due; six would give 1920, which the cap cuts to 1800. Forty failures
  // must also end at the cap, although the doubled value no longer fits in 32 bits. With no
  // failures the full interval applies, so 61 seconds is too early.
  const struct {
    const char* interval;
    int failures;
    long since;  // seconds since the last check
    bool due;
  } cases[] = {
      {"30 min", 1, 60, false},    {"30 min", 1, 61, true},     {"30 min", 2, 120, false},
      {"30 min", 2, 121, true},    {"30 min", 3, 241, true},    {"30 min", 5, 960, false},
      {"30 min", 5, 961, true},    {"30 min", 6, 1800, false},  {"30 min", 6, 1801, true},
      {"30 min", 40, 1801, true},  {"30 min", 0, 61, false},    {"1 day", 12, 86401, true},
      {"1 day", 12, 86399, false},
  };
  for (const auto& c : cases) {
    Device device;
    device.SetTrackerInterval(c.interval);
    device.SetLastTrackerCheck(static_cast<double>(now - c.since));
    EXPECT_EQ(c.due, device.IsTrackerCheckDue(now, c.failures)) << c.interval << " " << c.failures << " " << c.since;
  }
}

// Reading a password by name gives the same mask whether or not one is set, while writing one
// works. A field that is stored as a code, such as the protocol, can't be set by name and keeps
// its value. That refusal has its own message, different from the one for an unknown field.
TEST(DeviceFields, SchemaAccessHidesPasswordsAndRefusesCodes) {
  Device device;
  cpStringArray names;
  names.push_back("stale");
  device.EnumFields(names);
  ASSERT_EQ(names.size(), 8u);
  EXPECT_STREQ(names.Get(0), "name");
  EXPECT_STREQ(names.Get(7), "enablepass");
  EXPECT_EQ(device.SchemaGet("password"), "*****");
  // A device that has not been saved has no access list yet, which shows as -1.
  EXPECT_EQ(device.SchemaGet("list"), "-1");
  EXPECT_TRUE(Succeeded(device.SchemaSet("password", "s3cret")));
  EXPECT_EQ(device.LocalPassword(), "s3cret");
  EXPECT_EQ(device.SchemaGet("enablepass"), "*****");
  EXPECT_EQ(device.SchemaSet("proto", "3").Message(), "Setting this field is not supported");
  EXPECT_EQ(device.Proto(), 0);
  EXPECT_EQ(device.SchemaSet("colour", "red").Message(), "No such field");
  EXPECT_EQ(device.SchemaGet("id"), std::nullopt);
  device.SetType(3);
  // The type reads as its description, not as the number 3.
  EXPECT_EQ(device.SchemaGet("type"), "Cisco PIX");
}

// The comparison is exact: another case, a trailing space or a longer name does not count as root.
TEST(DeviceFields, IsRootOnlyForTheExactLoginName) {
  for (const char* name : {"Root", "root ", "rooter", ""}) {
    Device device;
    device.SetLoginName(name);
    EXPECT_FALSE(device.IsRoot()) << name;
  }
  Device device;
  device.SetLoginName("root");
  EXPECT_TRUE(device.IsRoot());
}

// Depth n keeps the first n folders of the name. Zero, or a depth beyond the folders there are,
// keeps them all: "core/east/r1" gives "core/" for 1 and "core/east/" for 0, 2 and 5. A name
// without a folder gives "/" at every depth tried, and a colon separates like a slash.
TEST(DeviceFields, PathOfEachDepth) {
  struct Case {
    const char* name;
    int depth;
    const char* path;
  } cases[] = {
      {"core/east/r1", 0, "core/east/"}, {"core/east/r1", 1, "core/"}, {"core/east/r1", 2, "core/east/"},
      {"core/east/r1", 3, "core/east/"}, {"core/east/r1", 5, "core/east/"}, {"r1", 0, "/"},
      {"r1", 1, "/"},                    {"r1", 4, "/"},                   {"site:r1", 0, "site/"},
  };
  for (const Case& c : cases) {
    Device device;
    device.SetName(c.name);
    EXPECT_EQ(device.GetPath(c.depth), c.path) << c.name << " " << c.depth;
  }
}

TEST(DeviceAdvanced, TextIsCutAndParsed) {
  Device device;
  // The second line is commented out, so CommitCommand counts as absent and the caller's fallback
  // is returned.
  device.SetAdvanced("WriteMemory=no\n#CommitCommand=x\n");
  EXPECT_FALSE(device.GetAdvanced().GetConfigBoolValue("WriteMemory", true));
  EXPECT_STREQ(device.GetAdvanced().GetConfigValue("CommitCommand", "commit"), "commit");
  device.SetAdvanced("#WriteMemory=no\n");
  EXPECT_TRUE(device.GetAdvanced().GetConfigBoolValue("WriteMemory", true));
  // The text is cut at 2048 characters, in the middle of a key. The 2045 signs and the line break
  // fill 2046 places, which leaves room for just "la" of "late=1", so looking up "late" finds
  // nothing.
  std::string longText = std::string(2045, '#') + "\nlate=1\n" + std::string(1000, 'x');
  device.SetAdvanced(longText);
  EXPECT_EQ(device.Advanced(), longText.substr(0, 2048));
  EXPECT_STREQ(device.GetAdvanced().GetConfigValue("late", "none"), "none");
}

}  // namespace

namespace {

// The default texts of every device type, byte for byte.
const char kDeviceIntro[] =
    "#Advanced Device Options\n#This area uses a standard config file format\n#using key=value pairs\n"
    "#Options show default values commented out\n\n";
const char kInterfaceIntro[] =
    "#Advanced Interface Options\n#This area uses a standard config file format\n#using key=value pairs\n"
    "#Options show default values commented out\n\n";
const char kCiscoDevice[] = "#The configuration will be written to memory\n#after an ACL is deployed\n#WriteMemory=yes\n\n";
const char kJunosDevice[] =
    "#This is the specific command used to commit changes\n#on the router\n#CommitCommand=commit\n\n"
    "#Use next-header instead of payload-protocol for older routers\n#UseNextHeader=no\n\n";
// Unlike the other blocks, this one ends without a blank line. The space before the first line
// break belongs to the text as well, since the comparison is exact.
const char kForce10Device[] =
    "#Force 10 devices require the specification of \n#the port number with 'copy scp:...' commands\n"
    "#scpSendPort=no\n";
const char kRotate[] =
    "#The last ACL will be deleted from the device after\n#a new one is deployed if rotating ACL names.\n"
    "#DeleteLastAfterRotate=yes\n\n";
// The one default here with live settings: the keys from emailips on have no comment sign, so they
// take effect as soon as the text is stored. The doubled backslashes put a backslash and a letter
// into the text, not a tab or line break.
const char kJunosInterface[] =
    "#Combine multiple juniper terms into single terms\n#where possible\n#CombineEntries=yes\n\n"
    "\n#Convert to prefix list when source-address or\n#destination-address includes a number of networks\n"
    "#equal to or above this threshold\n#PrefixListThreshold=10000\n\n"
    "#Flag special entries(DNS and ICMP) with comments\n#for post processing.\n#FlagSpecialEntries=yes\n\n"
    "# juniper.pl script config items, these must be \nset; there are no defaults\n"
    "emailips=1.1.1.1,2.2.2.2\ningress=1\nnat_dns=IN_DST_PREFIX\nicmpfrom = /*ICMP From Ingress*/\n"
    "icmpthenA = \\taccept;/*ICMP I*/\\n\nicmpthenD = \\tdiscard;/*ICMP I*/\\n\n"
    "dnsfrom = \\t\\t\\t\\tpacket-length 1-1058;\\n\ndnsthenA = \\taccept;\\n\ndnsthenD = \\tdiscard;\\n\n"
    "accept = accept;\\n\ndiscard = discard;\\n\n\n";

// Only types 0, 1, 8 and 10 have a device default; the others expect an empty text, without even
// the introduction. Each type has an interface default, but for 4, 7 and 11 it is the introduction
// alone.
TEST(DeviceAdvanced, DefaultTextsOfEveryType) {
  struct Case {
    int type;
    std::string device;
    std::string target;
  } cases[] = {
      {0, std::string(kDeviceIntro) + kCiscoDevice, std::string(kInterfaceIntro) + kRotate},
      {1, std::string(kDeviceIntro) + kJunosDevice, std::string(kInterfaceIntro) + kJunosInterface},
      {2, "", std::string(kInterfaceIntro) + kRotate},
      {3, "", std::string(kInterfaceIntro) + kRotate},
      {4, "", kInterfaceIntro},
      {5, "", std::string(kInterfaceIntro) + kRotate},
      {6, "", std::string(kInterfaceIntro) + kRotate},
      {7, "", kInterfaceIntro},
      {8, std::string(kDeviceIntro) + kForce10Device, std::string(kInterfaceIntro) + kRotate},
      {9, "", std::string(kInterfaceIntro) + kRotate},
      {10, std::string(kDeviceIntro) + kForce10Device, std::string(kInterfaceIntro) + kRotate},
      {11, "", kInterfaceIntro},
  };
  for (const Case& c : cases) {
    Device device;
    device.SetType(c.type);
    EXPECT_EQ(device.AdvancedDefault(), c.device) << c.type;
    EXPECT_EQ(device.TargetAdvancedDefault(), c.target) << c.type;
  }
}

// Feeds the default text back through the interface's parser. The live keys must come out with the
// spaces around the equals sign removed. CombineEntries is commented out, so the fallback passed
// in, true, is the answer.
TEST(DeviceAdvanced, JunosInterfaceDefaultHoldsLiveScriptKeys) {
  Device device;
  device.SetType(1);
  Interface iface;
  iface.SetAdvanced(device.TargetAdvancedDefault());
  EXPECT_STREQ(iface.GetAdvanced().GetConfigValue("ingress", ""), "1");
  EXPECT_STREQ(iface.GetAdvanced().GetConfigValue("icmpfrom", ""), "/*ICMP From Ingress*/");
  EXPECT_TRUE(iface.GetAdvanced().GetConfigBoolValue("CombineEntries", true));
}

TEST(DeviceAdvanced, EmptyTextBecomesTheTypeDefault) {
  Device device;
  EXPECT_EQ(device.Advanced(), std::string(kDeviceIntro) + kCiscoDevice);
  // Read a second time, because the first read may fill in the default: it must not be added twice
  // or change.
  EXPECT_EQ(device.Advanced(), std::string(kDeviceIntro) + kCiscoDevice);
}

// Sets up devices, interfaces and override lists for the tests below. The helpers that return an
// id use EXPECT, as a gtest ASSERT can only stand in a function returning void; AddOverride
// returns nothing and can use it. A failed ASSERT there ends the helper, not the test that called
// it.
class DeviceRecord : public RecordsDatabase {
 protected:
  static int SaveDevice(const std::string& name, int type = 0) {
    Device device;
    device.SetName(name);
    // All devices made here share this address, which is why a search by address matches every one
    // of them.
    device.SetAddress("10.1.1.5");
    device.SetType(type);
    EXPECT_TRUE(Succeeded(device.Save()));
    return device.ID();
  }

  static int SaveInterface(int device, const std::string& name) {
    Interface iface;
    iface.SetParent(device);
    iface.SetName(name);
    EXPECT_TRUE(Succeeded(iface.Save()));
    return iface.ID();
  }

  // A local override list of a device or interface, with its row.
  static void AddOverride(const char* table, const char* owner, int id) {
    int localId = -1;
    int globalId = -1;
    ASSERT_TRUE(Succeeded(CreateOwnList(ACLListNetworkOverride, localId)));
    ASSERT_TRUE(Succeeded(CreateOwnList(ACLListNetwork, globalId)));
    // The list gets a fixed name so that the delete test can look for it after the override row
    // that pointed to it is gone.
    Query("UPDATE lists SET mName='local' WHERE id=" + std::to_string(localId));
    std::string local = std::to_string(localId);
    std::string global = std::to_string(globalId);
    // The owner column differs by table, mDevice for a device and mTarget for an interface, so the
    // caller names it along with the table.
    Insert(table, std::string(owner) + ", mGlobal, mLocal", std::to_string(id) + ", " + global + ", " + local);
  }
};

TEST_F(DeviceRecord, SaveCreatesListRowAndLockRowWithCredentialsEncrypted) {
  Device device;
  device.SetName("edge1 'quoted'");
  device.SetLoginName("admin");
  device.SetPassword("pa'ss");
  device.SetEnablePass("en");
  ASSERT_TRUE(Succeeded(device.Save()));
  std::string id = std::to_string(device.ID());
  EXPECT_EQ(Query("SELECT mName FROM lists WHERE id=" + std::to_string(device.List())), "Device edge1 'quoted' ACL");
  EXPECT_EQ(Query("SELECT mListType FROM lists WHERE id=" + std::to_string(device.List())), "4");
  EXPECT_EQ(Query("SELECT mName FROM devices WHERE id=" + id), "edge1 'quoted'");
  // The first save stamps creation and change with the same time.
  EXPECT_EQ(Query("SELECT (mCtime = mMtime)::text FROM devices WHERE id=" + id), "true");
  // The device's own lock row has -1 as its target; the rows of its interfaces have another value
  // there.
  EXPECT_EQ(CountRows("locks", "mDevice=" + id + " AND mTarget=-1"), 1);
  std::string stored = Query("SELECT mPassword FROM devices WHERE id=" + id);
  EXPECT_EQ(stored.find("pa'ss"), std::string::npos);
  // Needed beside the check above, which an empty column would pass too.
  EXPECT_NE(stored, "");
  EXPECT_EQ(Query("SELECT mAdvanced FROM devices WHERE id=" + id), device.AdvancedDefault());
  // Saving also tells the daemon to drop its cached copy of the device's list. The line is
  // searched for among all those heard, so other messages may come before or after it.
  std::vector<std::string> heard = mDaemon->Lines();
  EXPECT_NE(std::find(heard.begin(), heard.end(), "uncacheacl " + std::to_string(device.List())), heard.end());

  Device loaded;
  ASSERT_TRUE(Succeeded(loaded.Load(device.ID())));
  EXPECT_EQ(loaded.Name(), "edge1 'quoted'");
  EXPECT_EQ(loaded.LocalPassword(), "pa'ss");
  EXPECT_EQ(loaded.LocalEnablePass(), "en");
  EXPECT_EQ(loaded.List(), device.List());
  EXPECT_EQ(loaded.Advanced(), device.AdvancedDefault());
}

// A second save of the same object updates its row. The access list keeps its id and is renamed
// with the device, so whatever refers to the list by id still finds it.
TEST_F(DeviceRecord, UpdateRenamesItsListAndKeepsSettings) {
  Device device;
  device.SetName("r1");
  device.SetType(5);
  device.SetTimeout("2 min");
  device.SetUseObjectGroups(true);
  device.SetAuthType(2);
  ASSERT_TRUE(Succeeded(device.Save()));
  int list = device.List();
  device.SetName("r2");
  ASSERT_TRUE(Succeeded(device.Save()));
  EXPECT_EQ(device.List(), list);
  EXPECT_EQ(Query("SELECT mName FROM lists WHERE id=" + std::to_string(list)), "Device r2 ACL");
  Device loaded;
  ASSERT_TRUE(Succeeded(loaded.Load(device.ID())));
  EXPECT_EQ(loaded.Name(), "r2");
  EXPECT_EQ(loaded.Type(), 5);
  EXPECT_EQ(loaded.Timeout(), "2 min");
  EXPECT_TRUE(loaded.UseObjectGroups());
  EXPECT_EQ(loaded.AuthType(), 2);
  EXPECT_EQ(CountRows("devices", "true"), 1);
}

TEST_F(DeviceRecord, LoadOfAnUnknownIdChangesNothing) {
  Device device;
  device.SetName("keep");
  Result failed = device.Load(4242);
  EXPECT_EQ("Device id 4242 not found", failed.Message());
  EXPECT_EQ(device.ID(), kNewID);
  EXPECT_EQ(device.Name(), "keep");
}

// The device holds no copy of the global credentials: it is not loaded again after the template is
// saved, yet its next read gives the new values. Its own login name is kept meanwhile and shows
// again once the mode changes. IsRoot follows the login name in effect, here the template's.
TEST_F(DeviceRecord, GlobalModeReadsTheDefaultsTemplateOnEveryCall) {
  Device device;
  device.SetLoginName("local");
  device.SetAuthType(kAuthGlobal);
  // Before a template is saved, global mode gives empty credentials and does not fall back to the
  // device's own login name.
  EXPECT_EQ(device.LoginName(), "");
  EXPECT_EQ(device.Password(), "");
  AuthTemplate global;
  global.LoadGlobalAuth();
  global.SetLoginName("root");
  global.SetPassword("gp");
  ASSERT_TRUE(Succeeded(global.Save()));
  EXPECT_EQ(device.LoginName(), "root");
  EXPECT_EQ(device.SchemaGet("loginname"), "root");
  EXPECT_EQ(device.Password(), "gp");
  EXPECT_TRUE(device.IsRoot());
  device.SetAuthType(kAuthPrompt);
  EXPECT_EQ(device.SchemaGet("loginname"), "local");
}

// The search ignores case and matches anywhere in the name or address, so "EDGE" finds "my-edge"
// as well. A star stands for any run of characters. Rows come back in name order.
TEST_F(DeviceRecord, TablesSearchNameAndAddress) {
  SaveDevice("edge1");
  SaveDevice("my-edge", 3);
  SaveDevice("core");
  cpStringTable rows;
  ASSERT_TRUE(Succeeded(Device::LoadFilteredTable(rows, "EDGE", 0, 0, true)));
  ASSERT_EQ(rows.Height(), 2u);
  EXPECT_STREQ(rows.Get(1, 0), "edge1");
  EXPECT_STREQ(rows.Get(2, 1), "Cisco PIX");
  int count = 0;
  ASSERT_TRUE(Succeeded(Device::CountFilteredTable(count, "10*5")));
  EXPECT_EQ(count, 3);
  // The quotes are taken as text to look for. If they ended the SQL string, the condition would
  // hold for all three devices and the count would be 3.
  ASSERT_TRUE(Succeeded(Device::CountFilteredTable(count, "x' OR '1'='1")));
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(Succeeded(Device::LoadTable(rows, false)));
  ASSERT_EQ(rows.Height(), 3u);
  EXPECT_STREQ(rows.Get(1, 0), "core");
  // One row after skipping one: in the order core, edge1, my-edge that is edge1.
  ASSERT_TRUE(Succeeded(Device::LoadFilteredTable(rows, "", 1, 1, false)));
  ASSERT_EQ(rows.Height(), 1u);
  EXPECT_STREQ(rows.Get(1, 0), "edge1");
}

TEST_F(DeviceRecord, DeleteRemovesEverythingThatBelongsToTheDevice) {
  int id = SaveDevice("gone");
  // The second device and its interface must survive, which shows that each removal is limited to
  // the deleted device.
  int other = SaveDevice("stays");
  int first = SaveInterface(id, "ge0");
  SaveInterface(id, "ge1");
  SaveInterface(other, "ge0");
  AddOverride("device_overrides", "mDevice", id);
  AddOverride("interface_overrides", "mTarget", first);
  std::string group = Insert("groups", "mName", "'g'");
  Insert("group_device", "parent, child", group + ", " + std::to_string(id));
  Insert("group_interface", "parent, child", group + ", " + std::to_string(first));
  Insert("trackers", "mDevice", std::to_string(id));
  Device device;
  ASSERT_TRUE(Succeeded(device.Load(id)));
  ASSERT_TRUE(Succeeded(device.Delete()));
  std::string ids = std::to_string(id);
  EXPECT_EQ(CountRows("devices", "id=" + ids), 0);
  EXPECT_EQ(CountRows("interfaces", "mParent=" + ids), 0);
  EXPECT_EQ(CountRows("interfaces", "true"), 1);
  // Counts can't be negative, so a sum of zero means that each table is empty.
  EXPECT_EQ(CountRows("device_overrides", "true") + CountRows("interface_overrides", "true"), 0);
  EXPECT_EQ(CountRows("group_device", "true") + CountRows("group_interface", "true") + CountRows("trackers", "true"), 0);
  EXPECT_EQ(CountRows("locks", "mDevice=" + ids), 0);
  // Three interfaces had lock rows; the one left belongs to the other device.
  EXPECT_EQ(CountRows("locks", "mTarget<>-1"), 1);
  // Lists are not removed but marked in their deleted column, so these checks look at the mark
  // instead of at missing rows.
  EXPECT_EQ(CountRows("lists", "mName='local' AND deleted=0"), 0);
  EXPECT_EQ(CountRows("lists", "mName LIKE 'Interface %' AND deleted=0"), 1);
  EXPECT_EQ(CountRows("lists", "mName='Device gone ACL' AND deleted=1"), 1);
  EXPECT_EQ(CountRows("lists", "mName='Device stays ACL' AND deleted=0"), 1);
}

// The server refuses to delete the interface named "stuck", which makes the device's delete fail
// partway. Whatever was removed before that point has to come back: the other interface, the
// override, the group membership, the lock row and the lists.
TEST_F(DeviceRecord, FailedDeleteOfTheSecondInterfaceRollsEverythingBack) {
  RefuseDeletes("interfaces", "stuck");
  int id = SaveDevice("half");
  int first = SaveInterface(id, "ge0");
  SaveInterface(id, "stuck");
  AddOverride("device_overrides", "mDevice", id);
  std::string group = Insert("groups", "mName", "'g'");
  Insert("group_device", "parent, child", group + ", " + std::to_string(id));
  Device device;
  ASSERT_TRUE(Succeeded(device.Load(id)));
  Result deleted = device.Delete();
  // EXPECT and not ASSERT, so that the refusal is lifted below even when this check fails.
  EXPECT_FALSE(deleted.IsOk());
  AllowDeletes("interfaces");
  EXPECT_NE(deleted.Message().find("refused"), std::string::npos) << deleted.Message();
  std::string ids = std::to_string(id);
  EXPECT_EQ(CountRows("devices", "id=" + ids), 1);
  EXPECT_EQ(CountRows("interfaces", "id=" + std::to_string(first)), 1);
  EXPECT_EQ(CountRows("device_overrides", "true"), 1);
  EXPECT_EQ(CountRows("group_device", "true"), 1);
  EXPECT_EQ(CountRows("locks", "mDevice=" + ids), 1);
  EXPECT_EQ(CountRows("lists", "deleted<>0"), 0);
  // The connection is usable afterwards: the device now goes.
  ASSERT_TRUE(Succeeded(device.Delete()));
  EXPECT_EQ(CountRows("devices", "true"), 0);
}

// Every line at every priority, device and template, saved and loaded.
TEST_F(DeviceRecord, CredentialsNeverReachTheLog) {
  CaptureOutput capture(100000, cpLogOptions("level=debug"));
  // The old mask is kept and put back below, as it applies beyond this test.
  int mask = cpSetLogMaskMaster(0xff);
  cpLogSetCaptureOutput(&capture);
  Device device;
  device.SetName("logged");
  device.SetPassword("pw-Secret-1");
  device.SetEnablePass("en-Secret-2");
  device.SetAuthType(kAuthGlobal);
  // Results are kept and checked later: an ASSERT failing here would leave the test while the log
  // still pointed at the local capture object.
  bool saved = device.Save().IsOk();
  AuthTemplate global;
  global.LoadGlobalAuth();
  global.SetPassword("gl-Secret-3");
  bool globalSaved = global.Save().IsOk();
  Device loaded;
  bool loadedOk = loaded.Load(device.ID()).IsOk();
  std::string used = loaded.Password();
  cpLogSetCaptureOutput(nullptr);
  cpSetLogMaskMaster(mask);
  ASSERT_TRUE(saved && globalSaved && loadedOk);
  // In global mode the password comes from the template, so the third secret was really read back
  // while the log was captured.
  EXPECT_EQ(used, "gl-Secret-3");
  std::string text;
  capture.GetCaptured(text);
  // Proves that the capture worked; with an empty log the search for secrets below would pass
  // without showing anything.
  EXPECT_NE(text.find("logged"), std::string::npos);
  for (const char* secret : {"Secret-1", "Secret-2", "Secret-3"}) EXPECT_EQ(text.find(secret), std::string::npos);
}

}  // namespace
