/*
 * Checks the life of an SCPFile, a uniquely named place in the transfer account's home, and real
 * scp copies to and from it. The fixture builds on the device bench and plays the device through
 * runscp2, logging in as the transfer account. One test covers names and removal, the other sends
 * a configuration out and brings it back.
 */
#include "devices/SCPFile.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <fstream>

#include "base/InstallPaths.h"
#include "devices/SshRunner.h"
#include "tests/devices/DeviceBench.h"
#include "tests/devices/DeviceTestUtil.h"

namespace {

class SCPFileTest : public DeviceBenchTest {
 protected:
  void SetUp() override {
    DeviceBenchTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here
    // too.
    if (IsSkipped()) return;
    mkdir(LockDir().c_str(), 0755);
  }
  // The device's side: scp as "aclfile" to the system's own address.
  Result DeviceCopy(const std::string& from, const std::string& to) {
    ScriptedCallback callback;
    return runscp2(from.c_str(), to.c_str(), "transfer", ScriptedCallback::Pump, &callback);
  }
};

TEST_F(SCPFileTest, NamesAreNewInTheTransferHomeAndGoWithTheObject) {
  std::string first, second;
  {
    // Both objects live at once, so their names have to differ while neither is released.
    SCPFile a, b;
    first = a.Filename();
    second = b.Filename();
    EXPECT_NE(first, second);
    for (const SCPFile* file : {&a, &b}) {
      EXPECT_EQ(file->Filename(), GetSCPDir() + "/" + file->RequestName());
      EXPECT_EQ(file->RequestName().size(), 32u);
    }
    EXPECT_EQ(GetSCPDir(), Bench().Home("aclfile"));
    // Only the first name gets content here; both paths must be gone after the block.
    std::ofstream(first) << "written";
  }
  EXPECT_EQ(access(first.c_str(), F_OK), -1);
  EXPECT_EQ(access(second.c_str(), F_OK), -1);
}

TEST_F(SCPFileTest, ADeviceCopiesTheStagedFileBothWaysAsTheTransferAccount) {
  // A rename over the host's /etc/shadow detaches the bench's copy in every
  // namespace; the transfer account is then locked and no login can succeed.
  if (DeviceBench::ReadFile("/etc/shadow") != DeviceBench::ReadFile(Bench().Dir() + "/etc/shadow"))
    GTEST_SKIP() << "the host replaced /etc/shadow under the bench";
  std::string config = "ip access-list extended 101\n permit ip any any\n";
  std::string local = Bench().Dir() + "/base/tmp/device-flash.cfg";
  {
    SCPFile outgoing;
    std::ofstream(outgoing.Filename()) << config;
    passwd* account = getpwnam("aclfile");
    ASSERT_NE(account, nullptr);
    // The copy logs in as this account, so the staged file is handed to it first.
    ASSERT_EQ(chown(outgoing.Filename().c_str(), account->pw_uid, account->pw_gid), 0);
    // The bare request name is enough: scp resolves a relative remote path against the login's
    // home, where the file is staged.
    Result copy = DeviceCopy("aclfile@127.0.0.1:" + outgoing.RequestName(), local);
    ASSERT_TRUE(copy.IsOk()) << copy.Message();
    EXPECT_EQ(DeviceBench::ReadFile(local), config);
  }
  SCPFile incoming;
  // The file just received is now the source, so matching text at the end proves both directions.
  Result copy = DeviceCopy(local, "aclfile@127.0.0.1:" + incoming.RequestName());
  ASSERT_TRUE(copy.IsOk()) << copy.Message();
  EXPECT_EQ(DeviceBench::ReadFile(incoming.Filename()), config);
}

}  // namespace
