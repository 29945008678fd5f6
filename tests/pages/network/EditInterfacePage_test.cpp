#include "pages/network/EditInterfacePage.h"

#include <gtest/gtest.h>

#include <string>

#include "base/RunTime.h"
#include "deploy/SyncLaunch.h"
#include "records/ListLog.h"
#include "records/LoginState.h"
#include "tests/pages/network/InterfacePagesTest.h"
#include "tests/base/ResultAssert.h"

namespace {

class EditInterfacePageTest : public InterfacePagesTest {
 protected:
  static std::string Edit(const std::string& query, const std::string& fields) {
    return Request("edittarget", query, fields.empty() ? "" : Posted(fields));
  }
  static std::string Items(int device, int target) {
    return "device=" + std::to_string(device) + (target > 0 ? "&target=" + std::to_string(target) : "");
  }
  // One poll of the deployment section.
  static std::string PollLog(int target) {
    return Request("edittarget", "target=" + std::to_string(target) + "&token=logtablesection",
                   Posted("login=alice"));
  }
  // The first character after the answer's header.
  static char StatusOf(const std::string& answer) {
    const size_t body = answer.find("\n\n");
    return body == std::string::npos ? '?' : answer[body + 2];
  }
  static Interface Stored(int id) {
    Interface iface;
    EXPECT_TRUE(Succeeded(iface.Load(id)));
    return iface;
  }
};

// The fields and their headings follow the device's kind. A new host
// interface filters inbound: both directions would drop the host's own
// answers to this system's session.
TEST_F(EditInterfacePageTest, FormFollowsTheDeviceKind) {
  const struct {
    int type;
    const char* label;
    bool filters, names, direction, v6, extended, zoneEditor;
    const char* checkedDirection;
  } cases[] = {
      {0, "Device Interface Names", true, true, true, true, true, false, "Both"},
      {3, "Device Interface nameif", true, true, false, false, false, false, nullptr},
      {4, "FROMZONE:TOZONE", true, true, false, false, false, true, nullptr},
      {5, "Device Interface nameif", true, true, true, true, false, false, "Both"},
      {11, "Device Interface Names", false, false, true, true, false, false, "Inbound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const int device = NewDevice("d" + std::to_string(c.type), c.type);
    const std::string page = Edit(Items(device, -1), "");
    EXPECT_EQ("", Contains(page, "Add New Interface"));
    EXPECT_EQ(c.names, page.find("<label for='mInterfaces'>" + std::string(c.label)) != std::string::npos);
    EXPECT_EQ(c.filters, page.find("name='mFilters'") != std::string::npos);
    EXPECT_EQ(c.names, page.find("name='mInterfaces'") != std::string::npos);
    EXPECT_EQ(c.direction, page.find("name='mDirection'") != std::string::npos);
    if (c.checkedDirection != nullptr) {
      EXPECT_NE(page.find("value='" + std::string(c.checkedDirection) + "'  checked='checked'"), std::string::npos);
    }
    EXPECT_EQ(!c.v6, page.find("name='mV6Flag' type='checkbox' disabled='disabled'") != std::string::npos);
    EXPECT_EQ(c.extended, page.find("name='mExtended'") != std::string::npos);
    EXPECT_EQ(c.zoneEditor, page.find("id='showinterfacelist'") != std::string::npos);
    EXPECT_EQ(c.zoneEditor, page.find("id='inamediv'") != std::string::npos);
    // A new interface has no deployment controls and cannot be deleted.
    EXPECT_EQ(std::string::npos, page.find("syncform"));
    EXPECT_EQ(std::string::npos, page.find("value='Delete'"));
  }
}

// Save stores the form and the user's choices for the next new interface;
// Apply of a new interface lands on its own page, which then has the
// advanced settings and the deployment controls.
TEST_F(EditInterfacePageTest, SaveAndApplyStoreTheFormAndTheDefaults) {
  const int device = NewDevice("edge", 0);
  const std::string base = "mParent=" + std::to_string(device) + "&virtualdevice=&mScript=post.sh";
  std::string page = Edit(Items(device, -1), "action=save&mName=wan<1>&mFilters=in_a,in_b&mInterfaces=Gi0/1&" +
                                                 base + "&mDirection=Outbound&mV6Flag=on");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=editdevice&#38;device=" + std::to_string(device))) << page;
  cpStringTable rows;
  ASSERT_TRUE(Succeeded(Interface::LoadTable(rows, device)));
  ASSERT_EQ(1u, rows.Height());
  Interface saved = Stored(rows.toi(0, 0));
  EXPECT_EQ("wan<1>", saved.GetName());
  EXPECT_EQ("in_a,in_b", saved.Filters());
  EXPECT_EQ("Gi0/1", saved.GetInterfaces());
  EXPECT_EQ("post.sh", saved.Script());
  EXPECT_EQ(kDirectionOut, saved.Direction());
  EXPECT_TRUE(saved.V6Flag());
  EXPECT_FALSE(saved.Extended());
  EXPECT_FALSE(saved.RemarksFlag());

  page = Edit(Items(device, -1), "");
  EXPECT_EQ("", Contains(page, "value='Outbound'  checked='checked'"));
  EXPECT_EQ("", Contains(page, "name='mV6Flag' id='mV6Flag' checked='checked'"));
  EXPECT_EQ(std::string::npos, page.find("name='mExtended' id='mExtended' checked"));

  page = Edit(Items(device, -1), "action=Apply&mName=lan&mRemarksFlag=on&" + base);
  ASSERT_TRUE(Succeeded(Interface::LoadTable(rows, device)));
  ASSERT_EQ(2u, rows.Height());
  const int applied = std::max(rows.toi(0, 0), rows.toi(0, 1));
  EXPECT_EQ("", Contains(page, "url=vantrel?page=edittarget&#38;device=" + std::to_string(device) +
                                   "&#38;target=" + std::to_string(applied)));
  page = Edit(Items(device, applied), "");
  EXPECT_EQ("", Contains(page, "Interface Setup: lan"));
  EXPECT_EQ("", Contains(page, "id='advdata'"));
  EXPECT_EQ("", Contains(page, "id='syncform'"));
  EXPECT_EQ("", Contains(page, "Loading log..."));
  EXPECT_EQ("", Contains(page, "value='Delete'"));

  // Save Advanced keeps the page; the words must be exact.
  page = Edit(Items(device, applied), "action=Save Advanced&mName=lan&advdata=mtu=1400&" + base);
  EXPECT_EQ("", Contains(page, "Advanced Settings Saved"));
  EXPECT_EQ("mtu=1400", Stored(applied).Advanced());
  page = Edit(Items(device, applied), "action=save advanced&mName=renamed&advdata=x=1&" + base);
  EXPECT_EQ("lan", Stored(applied).GetName());
}

// The status daemon includes the device's list in a new interface's own list
// as soon as it hears of it; the name given on the form stays through that.
TEST_F(EditInterfacePageTest, NewInterfaceListKeepsItsNameThroughTheAutomaticAdd) {
  const int device = NewDevice("edge", 0);
  Device stored;
  ASSERT_TRUE(Succeeded(stored.Load(device)));
  AddIncludes(stored.List(), {SaveList({}, ACLListACL, "shared")});
  StartStatusDaemon();
  for (const char* name : {"wan", "lan", "dmz"}) {
    SCOPED_TRACE(name);
    Edit(Items(device, -1), std::string("action=save&mName=") + name + "&mFilters=acl_" + name +
                                "&mInterfaces=Gi0/1&virtualdevice=&mParent=" + std::to_string(device));
    const std::string list =
        Query(std::string("SELECT mList FROM interfaces WHERE mName='") + name + "' AND mParent=" +
              std::to_string(device));
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(WaitFor([&list] { 
      return CountRows("list_log", "mEvent=" + std::to_string(kEventAutomaticAdd) + " AND mList=" + list) == 1;
    }, 10))
        << "the daemon's automatic add";
    EXPECT_EQ(std::string("Interface ") + name + " ACL", Query("SELECT mName FROM lists WHERE id=" + list));
  }
}

// A field the device's kind does not show is not posted and comes back
// empty, unchecked or as both directions.
TEST_F(EditInterfacePageTest, FieldsTheKindLacksComeBackCleared) {
  const int device = NewDevice("pix", 3);
  const int target = NewInterface(device, "outside");
  Interface iface = Stored(target);
  iface.SetDirection(kDirectionIn);
  iface.SetV6Flag(true);
  ASSERT_TRUE(Succeeded(iface.Save()));
  Edit(Items(device, target), "action=Save&mName=outside&mFilters=f&mInterfaces=outside&mRemarksFlag=on&mParent=" +
                                  std::to_string(device));
  Interface saved = Stored(target);
  EXPECT_EQ(kDirectionBoth, saved.Direction());
  EXPECT_FALSE(saved.V6Flag());
  EXPECT_FALSE(saved.Extended());
  EXPECT_TRUE(saved.RemarksFlag());
}

// The advanced text is kept to 2048 characters, as its column holds them:
// a text of fewer characters but more bytes is saved as typed, and a longer
// one loses whole characters only.
TEST_F(EditInterfacePageTest, AdvancedTextIsKeptByCharacters) {
  const int device = NewDevice("edge", 0);
  const int target = NewInterface(device, "wan");
  auto repeat = [](const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  const struct {
    std::string posted;  // percent-encoded
    std::string stored;
  } cases[] = {
      {"mtu=1400%0A%23" + repeat("%E2%82%AC", 700), "mtu=1400\n#" + repeat("\xE2\x82\xAC", 700)},
      {"%23" + repeat("%C3%A9", 2100), "#" + repeat("\xC3\xA9", 2047)},
  };
  for (const auto& c : cases) {
    const std::string page = Edit(Items(device, target), "action=Save Advanced&mName=wan&mFilters=acl_wan&advdata=" +
                                                             c.posted + "&mParent=" + std::to_string(device));
    EXPECT_EQ("", Contains(page, "Advanced Settings Saved"));
    EXPECT_EQ(c.stored, Stored(target).Advanced());
  }
}

// A browser posts every line end of a textarea as CR LF. The text the user
// sees is the stored one, so those line ends are not characters of it: a
// text of many lines that fits its column is kept whole, whether it came
// back untouched with a rename or was typed and saved.
TEST_F(EditInterfacePageTest, TheBrowsersLineEndsDoNotCutTheAdvancedText) {
  const int device = NewDevice("edge", 0);
  std::string text;
  for (int line = 0; text.size() < 1950; ++line) {
    text += "#option" + std::to_string(line) + "=" + std::string(10, 'x') + "\n";
  }
  text += "DeleteLastAfterRotate=no\n";
  ASSERT_LE(text.size(), 2048u);
  std::string posted;  // percent-encoded as the browser sends it
  size_t characters = 0;
  for (char c : text) {
    posted += c == '\n' ? std::string("%0D%0A") : std::string(1, c);
    characters += c == '\n' ? 2 : 1;
  }
  ASSERT_GT(characters, 2048u);
  const struct {
    const char* what;
    const char* action;
    const char* name;
  } cases[] = {{"stored, then renamed", "Save", "renamed"}, {"typed", "Save Advanced", "wan"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int target = NewInterface(device, "wan");
    if (std::string(c.action) == "Save") {
      Interface stored = Stored(target);
      stored.SetAdvanced(text);
      ASSERT_TRUE(Succeeded(stored.Save()));
    }
    Edit(Items(device, target), std::string("action=") + c.action + "&mName=" + c.name +
                                    "&mFilters=acl_wan&mParent=" + std::to_string(device) +
                                    "&advdata=" + posted);
    const Interface saved = Stored(target);
    EXPECT_EQ(c.name, saved.GetName());
    EXPECT_EQ(text, saved.Advanced());
    EXPECT_FALSE(saved.GetAdvanced().GetConfigBoolValue("DeleteLastAfterRotate", true));
  }
}

// A save the database refuses keeps what was typed and says why.
TEST_F(EditInterfacePageTest, FailedSaveKeepsThePostedValues) {
  const int device = NewDevice("edge", 0);
  const int target = NewInterface(device, "wan");
  const std::string page =
      Edit(Items(device, target), "action=Save&mName=bad%FFname&mFilters=typed_acl&mParent=" + std::to_string(device));
  EXPECT_EQ(std::string::npos, page.find("url=")) << page;
  EXPECT_EQ("", Contains(page, "value='typed_acl'"));
  EXPECT_EQ("wan", Stored(target).GetName());
  EXPECT_EQ("acl_wan", Stored(target).Filters());
}

// Cancel leaves without any right; Delete needs write; an unknown interface
// shows the database's error and no form.
TEST_F(EditInterfacePageTest, CancelDeleteAndUnknownInterfaces) {
  const int device = NewDevice("edge", 0);
  const int target = NewInterface(device, "wan");
  Grant({});
  EXPECT_EQ("", Contains(Edit(Items(device, target), "action=cANCEL"),
                         "url=vantrel?page=editdevice&#38;device=" + std::to_string(device)));
  EXPECT_EQ("", Contains(Edit("target=" + std::to_string(target), "action=Cancel"), "url=vantrel?page=interfacepage"));
  Grant({"read device"});
  std::string page = Edit(Items(device, target), "action=Delete");
  EXPECT_EQ("", Contains(page, AccessDeniedMessage()));
  EXPECT_EQ(std::string::npos, page.find("name='update'"));
  Stored(target);
  Grant({"read device", "write device"});
  page = Edit(Items(device, target), "action=Delete");
  EXPECT_EQ("", Contains(page, "url=vantrel?page=editdevice&#38;device=" + std::to_string(device)));
  Interface gone;
  EXPECT_FALSE(gone.Load(target).IsOk());

  page = Edit("target=987654", "");
  EXPECT_EQ(std::string::npos, page.find("name='update'"));
  EXPECT_EQ("", Contains(page, "Interface id 987654 not found"));
}

// The virtual device a new interface is added to is named in its heading,
// as text, and stored with the interface.
TEST_F(EditInterfacePageTest, AddVirtualDevice) {
  const int device = NewDevice("fw", 5);
  std::string page = Edit(Items(device, -1), "action=Add Virtual Device&virtualdevice=<b>vd1</b>");
  EXPECT_EQ("", Contains(page, "alt='Virtual Device' /> &#60;b&#62;vd1&#60;/b&#62;"));
  EXPECT_EQ(std::string::npos, page.find("<b>vd1</b>"));
  EXPECT_EQ("", Contains(page, "name='virtualdevice' value='&#60;b&#62;vd1&#60;/b&#62;'"));
  Edit(Items(device, -1), "action=Save&mName=inside&virtualdevice=vd1&mParent=" + std::to_string(device));
  cpStringTable rows;
  ASSERT_TRUE(Succeeded(Interface::LoadTable(rows, device)));
  ASSERT_EQ(1u, rows.Height());
  EXPECT_EQ("vd1", Stored(rows.toi(0, 0)).VirtualDevice());
}

// The virtual device is entered by its name at the device's command line,
// where a line break would type a command of its own: such a name is refused
// in words, for a new interface and for a stored one, and nothing is stored.
TEST_F(EditInterfacePageTest, AVirtualDeviceNameIsOneLine) {
  const int device = NewDevice("fw", 5);
  const int stored = NewInterface(device, "outside");
  const std::string form = "&mName=inside&virtualdevice=vd1%0Awrite+erase&mParent=" + std::to_string(device);
  for (const int target : {-1, stored}) {
    SCOPED_TRACE(target);
    for (const char* action : {"action=Save", "action=Apply"}) {
      const std::string page = Edit(Items(device, target), action + form);
      EXPECT_EQ("", Contains(page, "Virtual Device holds a control character")) << page;
    }
  }
  EXPECT_EQ("outside|", Query("SELECT string_agg(mName || '|' || coalesce(mVirtualDevice, ''), ',') FROM interfaces"));
}

// The deployment section: the four newest deployments, newest first, the
// state bar and the control that fits the interface's state.
TEST_F(EditInterfacePageTest, LogSectionFollowsTheDeployments) {
  const int device = NewDevice("edge", 0);
  const int target = NewInterface(device, "wan");
  std::string answer = PollLog(target);
  EXPECT_EQ("", Contains(answer, "Interface NOT synchronized"));
  EXPECT_EQ("", Contains(answer, "id='synccmddisp'"));
  EXPECT_EQ("", Contains(answer, "!##!2!##!SetupDetailsButtons"));
  for (int n = 1; n <= 5; ++n) {
    Insert("deploy_log", "mTarget, mCtime, mFinishTime, mResult, mNote, mMessage, mUser",
           std::to_string(target) + ", " + std::to_string(1000 * n) + ", " + std::to_string(1000 * n + 1) + ", " +
               (n == 2 ? "3" : "0") + ", 'note " + std::to_string(n) + "', 'line one\nline two', 'bob'");
  }
  Insert("deploy_log", "mTarget, mCtime, mFinishTime, mResult, mNote, mUser",
         std::to_string(target) + ", 9000, 9001, 0, '<i>newest</i>', 'alice'");
  answer = PollLog(target);
  EXPECT_EQ("", Contains(answer, "&#60;i&#62;newest"));
  EXPECT_EQ(std::string::npos, answer.find("<i>newest"));
  EXPECT_EQ(4, Count(answer, "id='detailsbutton"));
  EXPECT_EQ(std::string::npos, answer.find("note 2"));
  EXPECT_LT(answer.find("newest"), answer.find("note 5"));
  EXPECT_LT(answer.find("note 4"), answer.find("note 3"));
  EXPECT_EQ('0', StatusOf(answer));

  EXPECT_EQ("", Contains(PollLog(987654), "Could not load interface"));
  // No interface: nothing to poll for.
  answer = Request("edittarget", "token=logtablesection", Posted("login=alice"));
  EXPECT_EQ('1', StatusOf(answer));
  Grant({});
  EXPECT_EQ(std::string::npos, PollLog(target).find("rptable"));
  // An account that may not read devices is refused the section whatever
  // it posts: a Cancel needs no right, but it reads nothing either.
  Grant({"read acl"});
  const std::string poll = "target=" + std::to_string(target) + "&token=logtablesection";
  for (const char* fields : {"login=alice", "login=alice&action=Cancel", "login=alice&action=cancel"}) {
    answer = Request("edittarget", poll, Posted(fields));
    EXPECT_EQ(std::string::npos, answer.find("note 5")) << fields;
    EXPECT_EQ("", Contains(answer, "1!##!2!##!bgpagerefused Administratively denied")) << fields;
  }
  // A section the page does not have is refused too, for a writer as well.
  Grant({"read device", "write device"});
  answer = Request("edittarget", "target=" + std::to_string(target) + "&token=1", "");
  EXPECT_EQ("", Contains(answer, "1!##!2!##!bgpagerefused No such section"));
}

// The commands of the page's script: warnings first, then the deployment of
// the one interface. No interface, a comment longer than the log keeps, or
// no right to deploy starts nothing.
TEST_F(EditInterfacePageTest, SyncCommands) {
  const int device = NewDevice("edge", kDummyType);
  const int target = NewInterface(device, "wan");
  const std::string items = "target=" + std::to_string(target);
  EXPECT_EQ("", Contains(Edit(items, "action=SyncWarnings"), "0!##!2!##!QuickSync"));
  const int warned = NewInterface(device, "warned");
  UseOldImport(warned);
  const std::string answer = Edit("target=" + std::to_string(warned), "action=SyncWarnings");
  EXPECT_EQ("", Contains(answer, "0!##!2!##!WarnMsg " + std::to_string(warned) + " "));
  EXPECT_EQ("", Contains(answer, kOldImportWarning));
  // Refused requests answer with a message the page's script shows.
  EXPECT_EQ("", Contains(Edit("target=-3", "action=SyncWarnings"), "0!##!2!##!InfoMsg No interface to synchronize"));
  EXPECT_EQ("", Contains(Edit("", "action=Synchronize&note=all"), "InfoMsg No interface to synchronize"));
  EXPECT_EQ("", Contains(Edit(items, "action=Synchronize&note=" + std::string(300, 'n')), "InfoMsg "));
  Grant({"read device", "write device"});
  for (const char* action : {"action=SyncWarnings", "action=Synchronize"})
    EXPECT_EQ("", Contains(Edit(items, action), "0!##!2!##!InfoMsg Permission Denied"));
  EXPECT_EQ(0, CountRows("deploy_log", "true"));
}

// A deployment from the page: the comment reaches the log, the typed
// credentials reach the device's session and are kept nowhere.
TEST_F(EditInterfacePageTest, SynchronizeWithPromptedCredentials) {
  UseProbingDevices();
  const int device = NewDevice("edge", kDummyType, kAuthPrompt);
  const int target = NewInterface(device, "wan");
  const std::string items = "target=" + std::to_string(target);
  const std::string page = Edit(Items(device, target), "");
  EXPECT_EQ("", Contains(page, "name='promptDeviceLoginName' id='promptDeviceLoginName' size='20' type='text' "
                               "value='alice'"));
  EXPECT_EQ("", Contains(page, "name='promptDevicePassword'"));
  std::string answer =
      Edit(items, "action=Synchronize&note=first deploy&promptDeviceLoginName=netop&promptDevicePassword=Typed-S3cret"
                  "&promptDeviceEnable=En-S3cret");
  EXPECT_EQ("", Contains(answer, "0!##!2!##!sync"));
  ASSERT_TRUE(WaitFor([&] { return Finished(target); })) << LogRows(target);
  EXPECT_EQ(0u, LogRows(target).rfind("0:first deploy:", 0)) << LogRows(target);
  EXPECT_EQ("login=netop password=Typed-S3cret enable=En-S3cret\n", Probe());
  Device stored;
  ASSERT_TRUE(Succeeded(stored.Load(device)));
  EXPECT_EQ("", stored.LocalLoginName() + stored.LocalPassword() + stored.LocalEnablePass());
  std::string settings;
  for (unsigned at = 0; at < gUserSettings.size(); ++at) settings += gUserSettings.GetConfigValue(at);
  EXPECT_EQ(std::string::npos, settings.find("S3cret"));
  answer = PollLog(target);
  EXPECT_EQ("", Contains(answer, "first deploy"));
  EXPECT_EQ("", Contains(answer, ">Complete<"));
}

// A deployment that cannot start is never answered as started, from either
// interface page: the interface's own deployment still runs (the worker
// would pass it over), or the interface is gone (no worker would start).
TEST_F(EditInterfacePageTest, ADeploymentThatCannotStartIsNotAnsweredAsStarted) {
  UseProbingDevices();
  const int device = NewDevice("edge", kDummyType);
  const int target = NewInterface(device, "wan");
  const int gone = NewInterface(device, "gone");
  Query("DELETE FROM interfaces WHERE id=" + std::to_string(gone));
  std::ofstream(StallFile()) << "hold\n";
  ASSERT_EQ("", Contains(Edit("target=" + std::to_string(target), "action=Synchronize&note=first"), "!##!sync"));
  ASSERT_TRUE(WaitFor([] { return !Probe().empty(); }));
  const struct {
    const char* page;
    int target;
    const char* refusal;
  } cases[] = {
      {"edittarget", target, "is still being synchronized by a deployment that is running"},
      {"interfacepage", target, "is still being synchronized by a deployment that is running"},
      {"edittarget", gone, "not found"},
      {"interfacepage", gone, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.target));
    const std::string answer =
        Request(c.page, "target=" + std::to_string(c.target), Posted("action=Synchronize&note=second"));
    EXPECT_EQ("", Contains(answer, "InfoMsg "));
    EXPECT_EQ("", Contains(answer, c.refusal));
    EXPECT_EQ(std::string::npos, answer.find("In Progress")) << answer;
    EXPECT_EQ(std::string::npos, answer.find("!##!sync")) << answer;
  }
  unlink(StallFile().c_str());
  ASSERT_TRUE(WaitFor([&] { return Finished(target); }));
  EXPECT_EQ(0u, LogRows(target).rfind("0:first:", 0)) << LogRows(target);
  EXPECT_EQ(1, CountRows("deploy_log", "true"));
}

// Cancel Sync while the device holds the deployment: the row ends
// cancelled and the page comes back.
TEST_F(EditInterfacePageTest, CancelSyncStopsARunningDeployment) {
  UseProbingDevices();
  const int device = NewDevice("edge", kDummyType);
  const int target = NewInterface(device, "wan");
  std::ofstream(StallFile()) << "hold\n";
  Edit("target=" + std::to_string(target), "action=Synchronize&note=stuck");
  ASSERT_TRUE(WaitFor([] { return !Probe().empty(); }));
  EXPECT_EQ("", Contains(PollLog(target), "id='cancelsync'"));
  const std::string page = Edit(Items(device, target), "action=CancelSync");
  EXPECT_EQ("", Contains(page, "name='update'"));
  ASSERT_TRUE(WaitFor([&] { return Finished(target); }));
  EXPECT_EQ("3:stuck:Cancelled;", LogRows(target));
  EXPECT_EQ("", Contains(PollLog(target), "id='synccmddisp'"));
}

}  // namespace

namespace {

// With list approval in force (read once per process: run by WithApproval
// in a process of its own).
class EditInterfaceApprovalTest : public EditInterfacePageTest {
 protected:
  void SetUp() override {
    if (getenv("VANTREL_TEST_INTERFACE_APPROVAL") == nullptr) GTEST_SKIP() << "run by WithApproval in its own process";
    EditInterfacePageTest::SetUp();
    gConfig.SetConfigValue("RequireACLApproval", "yes");
    ASSERT_TRUE(UseApproval());
  }
};

// An interface whose list uses a list awaiting approval: the bar, the
// approval control instead of Synchronize, one link per waiting list (its
// name as text), and the panel open only when asked.
TEST_F(EditInterfaceApprovalTest, Child) {
  const int device = NewDevice("edge", 0);
  const int target = NewInterface(device, "wan");
  const int waiting = SaveList({}, ACLListACL, "<b>pending");
  AddIncludes(Stored(target).List(), {waiting});
  Query("UPDATE lists SET mNeedApproval='1' WHERE id=" + std::to_string(waiting));
  StartStatusDaemon();
  const std::string answer = PollLog(target);
  EXPECT_EQ("", Contains(answer, "<b>Interface has lists that need Approval</b>"));
  EXPECT_EQ("", Contains(answer, "id='approveListsBottomButton'"));
  EXPECT_EQ(std::string::npos, answer.find("id='synccmddisp'"));
  EXPECT_EQ("", Contains(answer, "approveListsContentDiv!##!<a href='vantrel?page=aclhistory&#38;aclid=" +
                                     std::to_string(waiting) +
                                     "' title='ACL Needs Approval' >&#60;b&#62;pending</a><br/>"));
  EXPECT_EQ(std::string::npos, answer.find("<b>pending"));
  std::string page = Edit(Items(device, target), "");
  EXPECT_EQ("", Contains(page, "<div id='approveListsDiv' class='popupdivclass'>"));
  page = Edit(Items(device, target) + "&showApproveLists=1", "");
  EXPECT_EQ("", Contains(page, "<div id='approveListsDiv' class='popupdivclass' style='display:block'>"));
}

TEST(EditInterfaceApproval, WithApproval) {
  if (getenv("VANTREL_TEST_INTERFACE_APPROVAL") != nullptr) GTEST_SKIP();
  std::string text;
  EXPECT_TRUE(PassesInOwnProcess("pages_network_tests", "EditInterfaceApprovalTest.Child",
                                 "VANTREL_TEST_INTERFACE_APPROVAL", "1", text))
      << text;
}

}  // namespace
