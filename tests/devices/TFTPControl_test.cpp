/*
 * Tests the control file that lists which TFTP transfers are permitted, and the staged files those
 * permissions stand for. A TFTPControl adds permissions with SetupAccess, loads them with Read,
 * decides requests with Allow and ends them with FinishAccess; its destructor also removes what
 * has expired. Many tests therefore close a scope before they look at the disk, then read the file
 * back with a new object. The access mode comes from the shared setting "tftpAccess", which SetUp
 * puts back to "timed" because several tests change it.
 */
#include "devices/TFTPControl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>

#include "tests/base/ChildProcess.h"
#include "tests/base/LoopbackDns.h"
#include "tests/devices/TFTPTestUtil.h"

using tftptest::Permit;
using tftptest::TFTPRoot;

namespace {

class TFTPControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // folder.
    ASSERT_FALSE(mRoot.Dir().empty());
    gConfig.SetConfigValue("tftpAccess", "timed");
  }
  // googletest builds a new fixture object for each test, so permissions and staged files of one
  // test are not seen by the next.
  TFTPRoot mRoot;
};

TEST_F(TFTPControlTest, WrittenControlFileReadsBackToTheSameText) {
  std::string first, second;
  {
    TFTPControl control;
    ASSERT_TRUE(control.SetupAccess(first, /*put=*/true, "10.1.2.3", 600));
    ASSERT_TRUE(control.SetupAccess(second, /*put=*/false, "::1", 600));
  }
  // Read after the writing object is gone, so the text includes whatever its destructor did to the
  // file.
  std::string written = mRoot.Control();
  // Two permissions are parted by one empty line; the last ends with its own line end.
  EXPECT_NE(written.find("\n\nget," + second + ",::1,"), std::string::npos) << written;
  EXPECT_EQ(written.rfind("put," + first + ",::10.1.2.3,", 0), 0u) << written;
  EXPECT_EQ(written.back(), '\n');
  EXPECT_NE(written.substr(written.size() - 2), "\n\n");
  // The new object starts without the entries of the first, so what Write puts out comes from what
  // Read parsed. Any field lost or reshaped on the way would change the text.
  TFTPControl again;
  ASSERT_TRUE(again.Read());
  ASSERT_TRUE(again.Write());
  EXPECT_EQ(mRoot.Control(), written);
}

TEST_F(TFTPControlTest, ControlLinesAreReadFieldByField) {
  // Lines need four fields; further ones are ignored, as in "5,extra,fields". Blanks around the
  // whole line go, but the one at the end of "parsegettest " belongs to the path and stays. The
  // direction is a search for "put" inside the first field, so "output" is a write and "PUT" a
  // read. The expiry has to be a number to its end: "12x" is refused.
  struct Case {
    const char* line;
    bool accepted;
    bool put;
    const char* path;
  } cases[] = {
      {"put,parseputtest,192.168.1.1,999\n", true, true, "parseputtest"},
      {"get,parsegettest ,::FFFF:192.168.1.1,109", true, false, "parsegettest "},
      {"PUT,upper,10.0.0.1,5", true, false, "upper"},  // only the small letters "put" make a write
      {"output,out,10.0.0.1,5", true, true, "out"},
      {"  get,spaced,10.0.0.1,5,extra,fields  ", true, false, "spaced"},
      {"get,,10.0.0.1,5", true, false, ""},
      {"get,short,10.0.0.1", false, false, ""},
      {"get,noaddress,no.such.host.invalid,5", false, false, ""},
      {"get,badexpiry,10.0.0.1,12x", false, false, ""},
      {"get,wordexpiry,10.0.0.1,soon", false, false, ""},
      {"get,emptyexpiry,10.0.0.1,", false, false, ""},
  };
  for (const Case& c : cases) {
    TFTPControl control;
    EXPECT_EQ(control.AddEntry(c.line), c.accepted) << c.line;
    if (!c.accepted || control.Entries().size() != 1) continue;
    EXPECT_EQ(control.Entries()[0].mPut, c.put) << c.line;
    EXPECT_EQ(control.Entries()[0].mPath, c.path) << c.line;
  }
}

// The control file holds numeric addresses only, and the web account writes
// it: a host name there is refused without asking a name server, which could
// hold every transfer decision for as long as it does not answer. The
// requester's address is numeric too. host.example resolves through the
// loopback server, so the setup (which takes the device's name) still may.
TEST_F(TFTPControlTest, NamesInTheControlFileAreNeverLookedUp) {
  // Counts the questions that reach the loopback name server; the lookup that must happen and
  // those that must not are told apart by this number.
  std::atomic<int> queries{0};
  LoopbackDns resolver([&](const std::string& name, unsigned int type, LoopbackDns::Reply& reply) {
    ++queries;
    if (name == "host.example" && type == 1) {
      // The length is given because the address contains a zero byte, which would otherwise end
      // the string early.
      LoopbackDns::AddRecord(reply.records, 1, std::string("\xc0\0\x02\x07", 4));
      reply.count = 1;
    }
    return true;
  });
  sockaddr_in6 named;
  // Proves first that the name does resolve and that lookups are counted. Without this, the zero
  // at the end would also be reached by a resolver that was not in use.
  ASSERT_TRUE(TFTPResolveAddress(named, "host.example"));
  ASSERT_GT(queries.load(), 0) << "the loopback name server was not asked";
  queries = 0;

  const std::string path = TFTPStageDir() + "0123456789abcdef0123456789abcdef";
  // The expiry lies ten minutes ahead, so if the entry is missing after Read it is the host name
  // that kept it out, not its age.
  std::ofstream(TFTPControlDir() + "tftpcontrol") << "get," << path << ",host.example," << time(nullptr) + 600 << "\n";
  TFTPControl control;
  // A refused line does not fail the whole file: Read succeeds and leaves that entry out.
  ASSERT_TRUE(control.Read());
  EXPECT_TRUE(control.Entries().empty());
  EXPECT_FALSE(control.AddEntry("get,x,host.example,5"));
  ASSERT_TRUE(control.AddEntry("get,x,::ffff:192.0.2.7,5"));
  EXPECT_TRUE(control.Entries()[0].AddressMatches("192.0.2.7"));
  EXPECT_FALSE(control.Entries()[0].AddressMatches("host.example"));
  EXPECT_EQ(queries.load(), 0);
}

TEST_F(TFTPControlTest, AccessModesComeFromTheSetting) {
  // Letter case does not matter for the setting. A word that is neither "open" nor "timed", such
  // as "strict", counts as restricted, so a mistyped setting closes access instead of opening it.
  struct Case {
    const char* setting;
    bool restricted;
    bool timed;
  } cases[] = {{"open", false, false},      {"OPEN", false, false},     {"restricted", true, false},
               {"timed", false, true},      {"Timed", false, true},     {"strict", true, false},
               {"", true, false}};
  for (const Case& c : cases) {
    gConfig.SetConfigValue("tftpAccess", c.setting);
    // Both start as the opposite of what is expected, so a value that ParseAccessMode left
    // untouched would fail the check.
    bool restricted = !c.restricted, timed = !c.timed;
    TFTPControl::ParseAccessMode(restricted, timed);
    EXPECT_EQ(restricted, c.restricted) << c.setting;
    EXPECT_EQ(timed, c.timed) << c.setting;
  }
}

TEST_F(TFTPControlTest, RequestsAreDecidedByModeDirectionAddressAndExpiry) {
  // A fixed time is handed to Allow, so the exact second of expiry can be tested without waiting:
  // an entry expiring at now still holds, one of now - 1 has expired.
  const time_t now = 1800000000;
  const std::string path = TFTPStageDir() + "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* mode;
    const char* entryAddress;
    bool entryPut;
    long long expiry;
    int requestPut;
    const char* requester;
    bool allowed;
    const char* message;
  } cases[] = {
      {"timed", "10.1.2.3", false, now, 0, "10.9.9.9", true, ""},  // valid through its own second
      {"timed", "10.1.2.3", false, now - 1, 0, "10.1.2.3", false, "entry expired"},
      {"restricted", "10.1.2.3", false, now, 0, "10.1.2.3", true, ""},
      {"restricted", "10.1.2.3", false, now, 0, "10.1.2.4", false, "Address does not match"},
      {"strict", "10.1.2.3", false, now, 0, "10.1.2.4", false, "Address does not match"},
      // A permission made from a host name holds the mapped form; a dotted
      // requester is the same host.
      {"restricted", "localhost", false, now, 0, "127.0.0.1", true, ""},
      {"restricted", "::ffff:10.1.2.3", true, now, 1, "10.1.2.3", true, ""},
      // A device allowed to fetch the staged file may not overwrite it, nor the other way.
      {"timed", "10.1.2.3", false, now, 1, "10.1.2.3", false, "Direction does not match"},
      {"restricted", "10.1.2.3", true, now, 0, "10.1.2.3", false, "Direction does not match"},
  };
  for (const Case& c : cases) {
    // Removes the permission of the previous row. All rows use the same path, so an older entry
    // could otherwise decide this request.
    unlink((TFTPControlDir() + "tftpcontrol").c_str());
    Permit(c.entryPut, path, c.entryAddress, c.expiry);
    gConfig.SetConfigValue("tftpAccess", c.mode);
    TFTPControl control;
    Result allowed = control.Allow(c.requestPut, path.c_str(), c.requester, now);
    EXPECT_EQ(allowed.IsOk(), c.allowed) << c.mode << " " << c.entryAddress << " " << c.requester;
    EXPECT_EQ(allowed.Message(), c.message) << c.mode << " " << c.entryAddress << " " << c.requester;
  }
}

TEST_F(TFTPControlTest, ControlFileStatesDecideBeforeAnyPermission) {
  const std::string path = TFTPStageDir() + "x";
  TFTPControl control;
  // No control file exists yet, which is a failure of its own (kFailed) and differs from a
  // readable file that lacks the path (kNotFound).
  Result allowed = control.Allow(0, path.c_str(), "10.1.2.3");
  EXPECT_EQ(allowed.GetCode(), Result::Code::kFailed);
  EXPECT_EQ(allowed.Message(), "error from TCGetControl");
  tftptest::Permit(false, TFTPStageDir() + "other", "10.1.2.3", time(nullptr) + 60);
  // The same object now sees the file written since its first call, so Allow works from the
  // current file and not from an earlier state.
  allowed = control.Allow(0, path.c_str(), "10.1.2.3");
  EXPECT_EQ(allowed.GetCode(), Result::Code::kNotFound);
  EXPECT_EQ(allowed.Message(), "Path entry not found");
  gConfig.SetConfigValue("tftpAccess", "Open");
  // Open mode lets even a write to a path outside the staging folder through, with no entry for it
  // in the control file.
  EXPECT_TRUE(control.Allow(1, "/anything", "10.1.2.3").IsOk());
}

TEST_F(TFTPControlTest, SetupFailsWhenThePermissionCannotBeRecorded) {
  std::string path;
  TFTPControl control;
  EXPECT_FALSE(control.SetupAccess(path, false, "no.such.host.invalid", 60));
  EXPECT_EQ(mRoot.Control(), "");
  ASSERT_EQ(system(("rm -rf '" + TFTPControlDir() + "'").c_str()), 0);
  // The first call may have filled in a name; emptied, the second attempt starts like the first
  // and differs in the missing folder alone.
  path.clear();
  EXPECT_FALSE(control.SetupAccess(path, false, "10.1.2.3", 60));
}

TEST_F(TFTPControlTest, StagedFilesGoWithTheirPermission) {
  std::string firstPath, secondPath;
  {
    TFTPFile file;
    ASSERT_TRUE(file.SetupGet("10.1.2.3", 600));
    firstPath = file.Filename();
    // A second setup on the same object gets a new name, and the object then stands for this one;
    // the first name has to be kept in a variable to be checked later.
    ASSERT_TRUE(file.SetupPut("10.1.2.3", 600));
    EXPECT_NE(file.Filename(), firstPath);
    // Filename is the full path in the staging folder, RequestName the 32 hex digits that a device
    // asks for.
    EXPECT_EQ(file.Filename().rfind(TFTPStageDir(), 0), 0u);
    EXPECT_EQ(file.RequestName().size(), 32u);
    EXPECT_EQ(file.RequestName().find_first_not_of("0123456789abcdef"), std::string::npos);
    // A file has to exist under the second name for its removal by the destructor to be seen.
    secondPath = mRoot.Stage(file.RequestName(), "never fetched");
  }
  EXPECT_EQ(access(secondPath.c_str(), F_OK), -1);
  // Only the second setup ends with the object; the first waits for its expiry.
  TFTPControl control;
  ASSERT_TRUE(control.Read());
  ASSERT_EQ(control.Entries().size(), 1u);
  EXPECT_EQ(control.Entries()[0].mPath, firstPath);
}

TEST_F(TFTPControlTest, FinishingAndExpiryRemoveFileAndPermission) {
  std::string kept = mRoot.Stage("kept", "k"), finished = mRoot.Stage("finished", "f"),
              expired = mRoot.Stage("expired", "e");
  Permit(false, kept, "10.1.2.3", time(nullptr) + 600);
  Permit(false, finished, "10.1.2.3", time(nullptr) + 600);
  // Five seconds in the past: the sweep has to find this entry without being told its name, while
  // the finished one goes by name before its time.
  Permit(true, expired, "10.1.2.3", time(nullptr) - 5);
  {
    TFTPControl control;
    control.FinishAccess(finished);
  }  // the destructor sweeps what expired
  EXPECT_EQ(access(finished.c_str(), F_OK), -1);
  EXPECT_EQ(access(expired.c_str(), F_OK), -1);
  EXPECT_EQ(access(kept.c_str(), F_OK), 0);
  // A new object reads the file as the sweep left it, so the check covers the stored state and not
  // one held in memory.
  TFTPControl control;
  ASSERT_TRUE(control.Read());
  ASSERT_EQ(control.Entries().size(), 1u);
  EXPECT_EQ(control.Entries()[0].mPath, kept);
}

TEST_F(TFTPControlTest, RandomNamesAreHexAndDiffer) {
  std::string a = TFTPControl::RandomFilename(), b = TFTPControl::RandomFilename();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST_F(TFTPControlTest, SelfTestPassesAndLeavesNoPermission) {
  // The report holds what the self test printed as well as the text returned here, so the success
  // line can be looked for in it.
  ChildResult result = RunInChild([] {
    TFTPControl control;
    return std::string(control.UnitTests().IsOk() ? "true" : "false");
  });
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_NE(result.report.find("All unit tests passed\n"), std::string::npos) << result.report;
  TFTPControl control;
  ASSERT_TRUE(control.Read());
  EXPECT_TRUE(control.Entries().empty());
}

// Root writes and removes in the control and staging folders, which the web
// server's account owns: a link planted there, or a path in a permission,
// never carries a write or a removal to another file.
TEST_F(TFTPControlTest, PlantedLinksNeverCarryAWriteOrRemovalElsewhere) {
  const std::string control = TFTPControlDir(), stage = TFTPStageDir();
  // Both files called victim lie outside the control and staging folders, so no write or removal
  // made for a permission has any business with them.
  const std::string victim = mRoot.Dir() + "/victim", elsewhere = mRoot.Dir() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  auto link = [](const std::string& target, const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); };
  // The result is not looked at: setup may succeed or be refused when it meets a planted link, as
  // long as the victim is left alone.
  auto setup = [] {
    std::string path;
    TFTPControl control;
    control.SetupAccess(path, false, "10.1.2.3", 60);
  };
  // Making and dropping an object is enough, because the destructor does the sweep. The expiry 5
  // used in the rows is five seconds after the epoch, so it has long passed.
  auto sweep = [] { TFTPControl control; };
  // A row plants its trap, runs the action that could fall into it and names the file that has to
  // come through unchanged.
  struct Case {
    const char* label;
    std::function<void()> plant;
    std::function<void()> act;
    std::string survivor;
  } cases[] = {
      {"temporary control file", [&] { link(victim, control + "tftpcontrol.tmp"); }, setup, victim},
      {"control file", [&] { link(victim, control + "tftpcontrol"); }, setup, victim},
      {"lock file", [&] { link(victim, control + "tftpcontrol.lock"); }, setup, victim},
      {"expired permission for a file elsewhere", [&] { Permit(false, victim, "10.1.2.3", 5); }, sweep, victim},
      {"expired permission for a staged link", [&] {
         link(victim, stage + "staged");
         Permit(false, stage + "staged", "10.1.2.3", 5);
       }, sweep, victim},
      {"expired permission through a folder link", [&] {
         link(elsewhere, stage + "folder");
         Permit(true, stage + "folder/victim", "10.1.2.3", 5);
       }, sweep, elsewhere + "/victim"},
      {"relative name of the self test", [&] { Permit(false, "victim", "10.1.2.3", 5); }, [&] {
         // A relative name depends on the working folder. The child changes its own, so "victim"
         // really names the file there, and the test process stays where it was.
         RunInChild([&] {
           if (chdir(mRoot.Dir().c_str()) != 0) return std::string("no folder");
           TFTPControl control;
           std::string path = "victim";
           control.SetupAccess(path, true, "10.1.2.3", 60);
           control.FinishAccess("victim");
           return std::string();
         });
       }, victim},
  };
  for (const Case& c : cases) {
    // The stars stand outside the quotes so that the shell expands them. This clears the links and
    // permissions of the previous row but keeps the two folders.
    ASSERT_EQ(system(("rm -rf '" + control + "'* '" + stage + "'*").c_str()), 0);
    for (const std::string& file : {victim, elsewhere + "/victim"}) {
      std::ofstream(file) << "precious";
      // Sets the mode whatever the umask is, so the comparison with 0644 below also catches a
      // change of rights.
      chmod(file.c_str(), 0644);
    }
    c.plant();
    c.act();
    EXPECT_EQ(TFTPRoot::Read(c.survivor), "precious") << c.label;
    // Reading follows links, so matching contents are not enough; lstat shows whether the name is
    // still a regular file and was not replaced by a link.
    struct stat st;
    ASSERT_EQ(lstat(c.survivor.c_str(), &st), 0) << c.label;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.label;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << c.label;
  }
}

// "/", ":" and "\" all count as separators, so a device's own file notation such as "flash:abc"
// leads to the bare name. Without a separator the whole text is the name.
TEST(TFTPRequestName, TakesTheTextAfterTheLastSeparator) {
  EXPECT_EQ(TFTPRequestName("/usr/local/acl/tftp/abc"), "abc");
  EXPECT_EQ(TFTPRequestName("flash:abc"), "abc");
  EXPECT_EQ(TFTPRequestName("dir\\abc"), "abc");
  EXPECT_EQ(TFTPRequestName("abc"), "abc");
}

}  // namespace
