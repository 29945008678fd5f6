/*
 * Checks how a root process switches to the account webservd and hands files to it. The cases that
 * change identity do so inside RunInChild, because a finished switch cannot be undone; the child's
 * report, error output and exit status are then compared in the parent. In such a child the
 * starting state comes first, then SetupUser, then the switch or the questions about the current
 * user. The expected identity is worked out separately from the system's account data, so the
 * switch is not measured against itself.
 */
#include "base/WebUser.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/cpFile.h"
#include "tests/base/ChildProcess.h"
#include "tests/base/TempDir.h"

namespace {

// The identity of the calling process: real, effective and saved user and
// group ids, then the sorted supplementary groups.
std::string IdentityText() {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  getresuid(&ruid, &euid, &suid);
  getresgid(&rgid, &egid, &sgid);
  // With a size of 0 getgroups writes nothing and returns the number of groups, which sizes the
  // vector for the second call.
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
  getgroups(static_cast<int>(groups.size()), groups.data());
  // getgroups promises no order. Both identity texts sort their groups, so that equal sets give
  // equal strings.
  std::sort(groups.begin(), groups.end());
  std::string text = std::to_string(ruid) + "," + std::to_string(euid) + "," + std::to_string(suid) + " " +
                     std::to_string(rgid) + "," + std::to_string(egid) + "," + std::to_string(sgid) + " groups";
  for (gid_t group : groups) text += " " + std::to_string(group);
  return text;
}

// The identity a login as the account would have.
std::string AccountIdentityText(const char* name) {
  const struct passwd* account = getpwnam(name);
  if (account == nullptr) return "no account";
  // count goes in as the room in the vector and comes back as the number of groups found, which
  // the resize below relies on.
  int count = 64;
  std::vector<gid_t> groups(64);
  getgrouplist(name, account->pw_gid, groups.data(), &count);
  groups.resize(static_cast<size_t>(count));
  std::sort(groups.begin(), groups.end());
  // unique drops only equal neighbours, so it has to follow the sort.
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  std::string uid = std::to_string(account->pw_uid), gid = std::to_string(account->pw_gid);
  // A complete switch leaves real, effective and saved ids alike, so each id is written three
  // times. Uid 990 with gid 990 and no further groups gives "990,990,990 990,990,990 groups 990".
  std::string text = uid + "," + uid + "," + uid + " " + gid + "," + gid + "," + gid + " groups";
  for (gid_t group : groups) text += " " + std::to_string(group);
  return text;
}

std::string Flags() {
  return std::string(IsRoot() ? "root" : "-") + " " + (IsWebUser() ? "web" : "-") + " " + WebUser();
}

// Removes one capability from this process while it stays root.
bool DropCapability(int capability) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface spreads the capability bits over two 32-bit blocks. data[0] holds
  // numbers 0 to 31, so the shifts below are valid only for a capability under 32, as CAP_SETGID
  // and CAP_SETUID are.
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~(1u << capability);
  // A capability left in the permitted set could be raised again, and the kernel wants the
  // effective set to stay within the permitted one.
  data[0].permitted &= ~(1u << capability);
  return syscall(SYS_capset, &header, data) == 0;
}

class WebUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "switching accounts needs root";
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the result
    // of getpwnam unchecked.
    ASSERT_NE(nullptr, getpwnam("webservd")) << "the account webservd is missing: run tools/setup-accounts.sh";
  }
};

TEST_F(WebUserTest, SetupUserTellsRootTheWebUserAndOthersApart) {
  const struct {
    const char* account;  // null: stay root
    const char* flags;
  } cases[] = {{nullptr, "root - webservd"}, {"webservd", "- web webservd"}, {"nobody", "- - webservd"}};
  for (const auto& c : cases) {
    ChildResult result = RunInChild([&] {
      if (c.account != nullptr && !BecomeAccount(c.account)) return std::string("cannot become the account");
      // SetupUser runs after the change of account, so its answers reflect the new identity. The
      // account nobody shows the third outcome, neither root nor web user.
      SetupUser();
      return Flags();
    });
    EXPECT_EQ(c.flags, result.report) << (c.account ? c.account : "root") << result.errors;
  }
}

TEST_F(WebUserTest, SwitchHappensOnceAndForGood) {
  ChildResult result = RunInChild([] {
    SetupUser();
    bool first = SetWebUser();
    std::string after = IdentityText();
    bool second = SetWebUser();
    // Either call would succeed if a real or saved uid of 0 were left behind. The attempts come
    // before the second IdentityText, so that text also shows that they changed nothing.
    bool regained = setuid(0) == 0 || seteuid(0) == 0;
    return std::string(first ? "true" : "false") + " " + (second ? "true" : "false") + "|" + Flags() + "|" + after +
           "|" + IdentityText() + (regained ? "|regained root" : "");
  });
  const std::string web = AccountIdentityText("webservd");
  EXPECT_EQ("true true|- web webservd|" + web + "|" + web, result.report) << result.errors;
}

TEST_F(WebUserTest, SwitchAnswersFalseForOtherAccountsAndTrueForTheWebUser) {
  const struct {
    const char* account;
    const char* answer;
  } cases[] = {{"nobody", "false - -"}, {"webservd", "true - web"}};
  for (const auto& c : cases) {
    ChildResult result = RunInChild([&] {
      if (!BecomeAccount(c.account)) return std::string("cannot become the account");
      SetupUser();
      bool answer = SetWebUser();
      return std::string(answer ? "true" : "false") + " " + (IsRoot() ? "root" : "-") + " " +
             (IsWebUser() ? "web" : "-");
    });
    EXPECT_EQ(c.answer, result.report) << c.account << result.errors;
  }
}

TEST_F(WebUserTest, SwitchWithoutTheAccountAnswersFalseAndStaysRoot) {
  ChildResult result = RunInChild([] {
    // The child now sees a password file whose one entry is "other", so webservd cannot be looked
    // up. In that case SetWebUser returns false and the process keeps uid 0, whereas a switch that
    // fails halfway ends the process.
    if (!SeePasswordFile("other:x:990:990::/:/usr/sbin/nologin\n")) return std::string("no namespace");
    SetupUser();
    return std::string(SetWebUser() ? "true " : "false ") + Flags() + " uid " + std::to_string(geteuid());
  });
  EXPECT_EQ("false root - webservd uid 0", result.report) << result.errors;
}

// A process that cannot finish the switch ends instead of going on as root.
TEST_F(WebUserTest, FailedSwitchEndsTheProcessWithAMessage) {
  // The step named in the message shows the order of the switch: without CAP_SETGID it already
  // stops at the groups, without CAP_SETUID the groups succeed and setuid fails. The uid has to
  // come last, because giving up root also gives up the right to set groups.
  const struct {
    int capability;
    const char* step;
  } cases[] = {{CAP_SETGID, "initgroups"}, {CAP_SETUID, "setuid"}};
  for (const auto& c : cases) {
    ChildResult result = RunInChild([&] {
      if (!DropCapability(c.capability)) return std::string("cannot drop the capability");
      SetupUser();
      SetWebUser();
      return std::string("went on as ") + std::to_string(geteuid());
    });
    // The report is filled only if SetWebUser returned, and it then names the uid the process went
    // on with.
    EXPECT_EQ(1, result.status) << c.step << ": " << result.report;
    EXPECT_EQ(std::string("Cannot switch to the account webservd: ") + c.step + ": Operation not permitted\n",
              result.errors);
  }
}

TEST_F(WebUserTest, ChangeOwnerHandsFilesToTheWebUserButNeverFollowsLinks) {
  class TempDir dir;
  const std::string file = dir.Path("written"), target = dir.Path("target"), link = dir.Path("link");
  ASSERT_TRUE(cpWriteTextFile(file.c_str(), "x"));
  ASSERT_TRUE(cpWriteTextFile(target.c_str(), "x"));
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  const struct passwd* web = getpwnam("webservd");
  const struct {
    std::string path;
    bool answer;
    std::string owned;  // the entry that must then belong to the web user
  } cases[] = {{file, true, file}, {link, true, link}, {dir.Path("missing"), false, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.answer, ChangeOwnerToWebUser(c.path)) << c.path;
    struct stat info;
    // lstat looks at the entry itself, so in the link case the link's own owner is checked. The
    // missing entry has an empty owned and is tested for its answer alone.
    if (!c.owned.empty() && lstat(c.owned.c_str(), &info) == 0) {
      EXPECT_EQ(web->pw_uid, info.st_uid) << c.path;
      EXPECT_EQ(web->pw_gid, info.st_gid) << c.path;
    }
  }
  struct stat info;
  ASSERT_EQ(0, stat(target.c_str(), &info));
  EXPECT_EQ(0u, info.st_uid) << "the link's target changed hands";
  // Another account has nothing to hand over and is not refused.
  ChildResult other = RunInChild([&] {
    if (!BecomeAccount("nobody")) return std::string("cannot become nobody");
    return std::string(ChangeOwnerToWebUser(target) ? "true" : "false");
  });
  EXPECT_EQ("true", other.report) << other.errors;
}

}  // namespace
