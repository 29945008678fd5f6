#include "pages/network/InterfacesPage.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/cpFile.h"
#include "pages/network/InterfaceStatus.h"
#include "records/LoginState.h"
#include "tests/pages/network/InterfacePagesTest.h"
#include "web/ReloadPage.h"
#include "tests/base/ResultAssert.h"

namespace {

// A command's answer kept for the test instead of sent.
class KeptCommand : public CommandPage {
 public:
  KeptCommand() : CommandPage(gCgiEnv) {}
  using ReloadPage::Output;
};

class InterfacesPageTest : public InterfacePagesTest {
 protected:
  static std::string Show(const std::string& query = "") { return Request("interfacepage", query, ""); }
  static std::string Command(int target, const std::string& fields) {
    return Request("interfacepage", target == -1 ? "" : "target=" + std::to_string(target), Posted(fields));
  }
  static void Tick(int id, bool checked) {
    Request("select", "aclid=-2&entry=" + std::to_string(id) + "&checked=" + (checked ? "true" : "false"),
            Posted(""));
  }
  static std::string Note() { return gUserSettings.GetConfigValue("LastSyncNote", "<none>"); }
  static bool Ticked(const std::string& page, int id) {
    return page.find("id='check" + std::to_string(id) + "'  checked='checked'") != std::string::npos;
  }
  // The run's token in a page (empty when none started).
  static std::string TokenOf(const std::string& page) {
    std::smatch found;
    return std::regex_search(page, found, std::regex("token=([A-Za-z0-9]{6})")) ? found[1].str() : "";
  }
  static std::string PollStatus(const std::string& token) {
    return Request("interfacepage", "token=" + token, Posted("login=alice"));
  }
};

// The rows: a device named on the first row of its run only, virtual
// devices before the interface's name, blank names named so, and no tick
// box for a device whose credentials are typed at each deployment.
TEST_F(InterfacesPageTest, RowsOfThePage) {
  const int edge = NewDevice("edge<1>", 0);
  const int prompt = NewDevice("prompted", 0, kAuthPrompt);
  const int eth0 = NewInterface(edge, "eth0", "vd1");
  const int blank = NewInterface(edge, " ");
  const int typed = NewInterface(prompt, "wan");
  const std::string page = Show();
  EXPECT_EQ("", Contains(page, "All Interfaces"));
  EXPECT_EQ(1, Count(page, "edge&#60;1&#62;"));
  EXPECT_EQ("", Contains(page, "alt='Interface' /> vd1:eth0"));
  EXPECT_EQ("", Contains(page, "alt='Interface' /> *no name set*"));
  EXPECT_EQ("", Contains(page, "aria-label='Sync interface *no name set*'"));
  EXPECT_EQ(std::string::npos, page.find("id='check" + std::to_string(typed) + "'"));
  for (int id : {eth0, blank, typed}) {
    EXPECT_EQ("", Contains(page, "<div id='msg" + std::to_string(id) + "'>Checking...</div>"));
    EXPECT_EQ("", Contains(page, "<div id='tgt" + std::to_string(id) + "'>"));
  }
  EXPECT_EQ("", Contains(page, "id='syncselectedbutton'"));
  EXPECT_NE("", TokenOf(page));
  // Without the right to read devices: no rows and no run.
  Grant({"read acl"});
  const std::string denied = Show();
  EXPECT_EQ(std::string::npos, denied.find("id='msg"));
  EXPECT_EQ("", TokenOf(denied));
}

// Ticks are the session's selection: they survive paging and reloads, and
// the selection's warnings come in one answer, interfaces of other pages
// included, under the posted comment that later deployments take.
TEST_F(InterfacesPageTest, SelectionAndItsWarnings) {
  StartStatusDaemon();
  const int edge = NewDevice("edge", 0);
  const int first = NewInterface(edge, "a");
  const int second = NewInterface(edge, "b");
  const int third = NewInterface(edge, "c");
  std::string answer = Command(-1, "action=SyncWarnings&note=nothing yet");
  EXPECT_EQ("", Contains(answer, "0!##!2!##!InfoMsg No Interfaces Are Selected"));
  EXPECT_EQ("nothing yet", Note());

  Tick(third, true);
  Tick(first, true);
  Tick(second, true);
  Tick(second, false);
  EXPECT_TRUE(Ticked(Show("perpage=2"), first));
  EXPECT_FALSE(Ticked(Show("perpage=2"), second));
  EXPECT_TRUE(Ticked(Show("perpage=2&offset=2"), third));
  UseOldImport(third);
  answer = Command(-1, "action=SyncWarnings&note=change 42");
  const std::string a = std::to_string(first);
  const std::string c = std::to_string(third);
  EXPECT_EQ("", Contains(answer, "0!##!2!##!QuickSync " + a + "!##!2!##!WarnMsg " + c + " "));
  EXPECT_EQ("", Contains(answer, kOldImportWarning));
  EXPECT_EQ(1, Count(answer, "Content-type"));
  EXPECT_EQ("change 42", Note());

  // One interface's warnings: deployed without a comment.
  EXPECT_EQ("", Contains(Command(second, "action=SyncWarnings&note=ignored"),
                         "0!##!2!##!QuickSync " + std::to_string(second)));
  EXPECT_EQ("", Note());
  // A comment the log cannot keep is refused and not stored.
  EXPECT_EQ("", Contains(Command(-1, "action=SyncWarnings&note=" + std::string(300, 'x')), "!##!2!##!InfoMsg "));
  EXPECT_EQ("", Note());
  // A refused request still answers, with a message the page's script shows.
  EXPECT_EQ("", Contains(Command(-2, "action=SyncWarnings"), "!##!2!##!InfoMsg No interface to synchronize"));
}

// Lists with unsaved changes in the status daemon are marked on the device
// and the interface they belong to, here and in the setup page's list link.
TEST_F(InterfacesPageTest, UnsavedListsAreMarked) {
  ASSERT_TRUE(JoinPageRows({{"touchinterfacelist", TouchListPage, kAnyUser, kPageCacheMode}}));
  const int edge = NewDevice("edge", 0);
  const int changed = NewInterface(edge, "changed");
  const int clean = NewInterface(edge, "clean");
  Device device;
  ASSERT_TRUE(Succeeded(device.Load(edge)));
  Interface iface;
  ASSERT_TRUE(Succeeded(iface.Load(changed)));
  StartStatusDaemon();
  for (int list : {device.List(), iface.List()}) Request("touchinterfacelist", "aclid=" + std::to_string(list), Posted("touch=1"));
  const std::string page = Show();
  for (int list : {device.List(), iface.List()}) {
    EXPECT_EQ("", Contains(page, "<a href='vantrel?page=editacl&#38;aclid=" + std::to_string(list) +
                                     "' title='List Modified' > <img src='/images/modified_small.png'"));
  }
  Interface other;
  ASSERT_TRUE(Succeeded(other.Load(clean)));
  EXPECT_EQ(std::string::npos, page.find("aclid=" + std::to_string(other.List()) + "'"));
  const std::string poll = Request("edittarget", "target=" + std::to_string(changed) + "&token=logtablesection",
                                   Posted("login=alice"));
  EXPECT_EQ("", Contains(poll, "Interface ACL <img src='/images/modified_small.png'"));
}

// Synchronize deploys the one interface with the last comment and shows it
// in progress at once; without an interface nothing starts (it would mean
// every interface of every device), nor without the right to deploy.
TEST_F(InterfacesPageTest, SynchronizeOneInterface) {
  UseProbingDevices();
  const int edge = NewDevice("edge", kDummyType);
  const int target = NewInterface(edge, "wan");
  NewInterface(edge, "lan");
  EXPECT_EQ("", Contains(Command(-1, "action=Synchronize"), "InfoMsg No interface to synchronize"));
  Grant({"read device", "write device"});
  EXPECT_EQ("", Contains(Command(target, "action=Synchronize"),
                         "!##!msg" + std::to_string(target) + "!##!<div class='errortext'>Permission Denied</div>"));
  EXPECT_EQ("", Contains(Command(-1, "action=SyncWarnings&note=refused"), "!##!2!##!InfoMsg Permission Denied"));
  EXPECT_NE("refused", Note());
  EXPECT_EQ(0, CountRows("deploy_log", "true"));

  Grant({"read device", "write device", "sync device"});
  Command(-1, "action=SyncWarnings&note=from the list");
  const std::string answer = Command(target, "action=Synchronize");
  const std::string id = std::to_string(target);
  EXPECT_EQ("", Contains(answer, "!##!tgt" + id + "!##!<img src='/images/proganim.gif' alt='Progress' />"));
  EXPECT_EQ("", Contains(answer, "!##!msg" + id + "!##!In Progress"));
  ASSERT_TRUE(WaitFor([&] { return Finished(target); }));
  EXPECT_EQ(0u, LogRows(target).rfind("0:from the list:", 0)) << LogRows(target);
  EXPECT_EQ(1, CountRows("deploy_log", "true"));
}

// The two cells by the deployment state. An interface to deploy gets the
// picture the page's script deploys on a click, never a command that would
// run by itself; one whose credentials are typed at deployment gets "--".
TEST_F(InterfacesPageTest, StatusCells) {
  const std::string sync = "<a href='#' class='quicksync' id='quicksync12' title='Synchronize'>"
                           "<img src='/images/sync.png' alt='Sync' /></a>";
  const struct {
    int status;
    bool prompt;
    std::string cell;
    std::string message;
  } cases[] = {
      {kStatusSuccess, false, "<img src='/images/check.png' alt='Synchronized' />", "Success"},
      {kStatusOutOfSync, false, sync, "Out of sync"},
      {kStatusOutOfSync, true, "--", "Out of sync"},
      {kStatusInProgress, false, "<img src='/images/proganim.gif' alt='Progress' />", "In Progress"},
      {kStatusFailed, false, sync, "<div class='errortext'>Failed</div>"},
      {kStatusFailed, true, "--", "<div class='errortext'>Failed</div>"},
      {kStatusNeverSynchronized, false, sync, "Never Synchronized"},
      {kStatusNeedsApproval, false,
       "<a href='vantrel?page=edittarget&#38;target=12&#38;showApproveLists=1' title='Lists Need Approval' >"
       "<img src='/images/approve_small.png' alt='Needs_Approval' title='Needs Approval' /></a>",
       "Needs Approval"},
      {9, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.prompt ? " prompted" : ""));
    KeptCommand page;
    ShowInterfaceStatus(page, 12, c.status, c.prompt);
    std::string expected;
    if (!c.cell.empty()) expected += "!##!4!##!" + std::to_string(c.cell.size()) + "!##!tgt12!##!" + c.cell;
    expected += "!##!4!##!" + std::to_string(c.message.size()) + "!##!msg12!##!" + c.message;
    EXPECT_EQ(expected, page.Output());
  }
}

// The status run fills the cells of the page's interfaces, again on every
// pass from fresh records, and ends by itself once the browser stops asking.
TEST_F(InterfacesPageTest, StatusRunFillsTheCellsAndEndsWhenLeft) {
  const int edge = NewDevice("edge", 0);
  const int never = NewInterface(edge, "never");
  const int gone = NewInterface(edge, "gone");
  const std::string token = TokenOf(Show());
  ASSERT_NE("", token);
  Interface removed;
  ASSERT_TRUE(Succeeded(removed.Load(gone)));
  ASSERT_TRUE(Succeeded(removed.Delete()));
  // Until the second pass: it comes some seconds after the first.
  const std::string cell = "!##!msg" + std::to_string(never) + "!##!";
  std::string answers;
  for (int poll = 0; poll < 600 && Count(answers, cell) < 2; ++poll) {
    answers += PollStatus(token);
    usleep(50000);
  }
  EXPECT_EQ("", Contains(answers, cell + "Never Synchronized"));
  EXPECT_EQ("", Contains(answers, "id='quicksync" + std::to_string(never) + "'"));
  EXPECT_EQ(std::string::npos, answers.find("QuickSyncWarn"));
  // The deleted interface is gone from the later pass.
  const std::string later = answers.substr(answers.find(cell) + cell.size());
  EXPECT_EQ(2, Count(answers, cell));
  EXPECT_EQ(std::string::npos, later.find("msg" + std::to_string(gone)));
  std::string pid;
  ASSERT_TRUE(cpReadTextFile(pid, TempDir() + "interfacepage" + token + ".pid"));
  const std::string stat = "/proc/" + std::to_string(atol(pid.c_str())) + "/stat";
  // Left alone, the run ends once its output has waited too long.
  EXPECT_TRUE(WaitFor(
      [&] {
        std::string text;
        return !cpReadTextFile(text, stat) || text.find(") Z") != std::string::npos;
      },
      static_cast<int>(StatusProcess::kIdleLimit) + 25));
}

}  // namespace
