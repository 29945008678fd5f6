/*
 * Drives runssh2 and runscp2 against the emulated IOS device of the test bench. A ScriptedCallback
 * plays the user: it is handed the program's output and answers an expected text with the next
 * line to send. Tests therefore check two sides, the output the callback collected and the command
 * lines the bench recorded as received by the device. SetUp empties that record and removes the
 * known hosts file, so a test starts with a host whose key is not yet recorded. The last test
 * swaps ssh for a stub script and must put the real program back.
 */
#include "devices/SshRunner.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/InstallPaths.h"
#include "tests/base/ChildProcess.h"
#include "tests/devices/DeviceBench.h"
#include "tests/devices/DeviceTestUtil.h"

namespace {

class SshRunnerTest : public DeviceBenchTest {
 protected:
  void SetUp() override {
    DeviceBenchTest::SetUp();
    // GTEST_SKIP in the base class returns from the base SetUp alone, so the skip has to be
    // checked again here before the bench is used.
    if (IsSkipped()) return;
    mIos = Bench().Address("ios");
    // The tests compare the whole record of received commands, so lines left by an earlier test
    // would break the comparison.
    Bench().ClearReceived(mIos);
    unlink(KnownHostsFile().c_str());
  }

  // Logs in to the IOS emulator, looks at the privilege and leaves.
  Result LogIn(const std::string& login, const std::string& password, ScriptedCallback& device,
               int* status = nullptr) {
    // A step is the text to wait for and the line sent once it appears. "exit" waits for the
    // command's answer, so the session is not closed before that answer has arrived.
    device.steps = {{"router1>", "show privilege\n"}, {"level is 1", "exit\n"}};
    return runssh2(mIos.c_str(), login.c_str(), password.c_str(), ScriptedCallback::Pump, &device, status);
  }

  std::string mIos;
};

TEST_F(SshRunnerTest, LogsInToTheEmulatorAndRunsCommands) {
  ScriptedCallback device;
  Result login = LogIn("admin", "cisco", device);
  EXPECT_TRUE(login.IsOk()) << login.Message() << Bench().SshdLog();
  EXPECT_NE(device.output.find("User Access Verification"), std::string::npos) << device.output;
  // The output side holds the echoed command with "\r\n" line ends, while the device's record
  // holds the bare "\n" that the callback sent.
  EXPECT_NE(device.output.find("router1>show privilege\r\nCurrent privilege level is 1\r\n"), std::string::npos);
  EXPECT_EQ(Bench().Received(mIos), "show privilege\nexit\n");
}

TEST_F(SshRunnerTest, WrongPasswordFailsWithSshsStatus) {
  ScriptedCallback device;
  // Starts at 0 so that the 255 below has to come from the call. 255 is what ssh exits with for
  // its own failures, as opposed to the status of a remote command.
  int status = 0;
  Result login = LogIn("admin", "wrong", device, &status);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(login.GetCode(), Result::Code::kFailed);
  EXPECT_NE(login.Message().find("Permission denied"), std::string::npos) << login.Message();
  // An empty record shows that no command reached the device after the refused login.
  EXPECT_EQ(Bench().Received(mIos), "");
}

// The askpass script hands every character over as typed; an unquoted echo
// split blanks, expanded globs and "$" and ate backslashes and "-n".
TEST_F(SshRunnerTest, PasswordsWithShellCharactersLogInIntact) {
  // "a b" and "a  b" differ in the number of blanks alone: a script that joined blanks would still
  // pass pw1 but fail pw2. The apostrophe in pw6 would upset a script that put the password
  // between single quotes.
  const std::vector<std::pair<std::string, std::string>> kAccounts = {
      {"pw1", "a b"}, {"pw2", "a  b"}, {"pw3", "back\\slash"}, {"pw4", "star*"},
      {"pw5", "$HOME"}, {"pw6", "it's"}, {"pw7", "-n x"}};
  ASSERT_TRUE(Bench().AddAccounts(kAccounts));
  for (const auto& account : kAccounts) {
    SCOPED_TRACE(account.second);
    ScriptedCallback device;
    Result login = LogIn(account.first, account.second, device);
    EXPECT_TRUE(login.IsOk()) << login.Message();
  }
}

// Sessions run as the web-server account, which keeps the host keys in a
// file of its own: the first key is recorded, a changed key is refused, and
// a file that cannot take keys refuses unknown devices instead of accepting
// every key.
TEST_F(SshRunnerTest, TheWebAccountRecordsTheFirstHostKeyAndRefusesAChangedOne) {
  auto logInAsWebUser = [&](std::string& errors) {
    // The account is changed in a child, so the test process stays root for the checks and the
    // later steps. The child reports the status, a line end and the message, for example "255\nThe
    // host key of ...".
    ChildResult run = RunInChild([&] {
      if (!BecomeAccount("webservd")) return std::string("cannot become webservd");
      ScriptedCallback device;
      int status = 0;
      Result login = LogIn("admin", "cisco", device, &status);
      return std::to_string(status) + "\n" + login.Message();
    });
    // The message starts after the first line end; atoi below stops at that same line end and
    // yields the status.
    errors = run.report.substr(run.report.find('\n') + 1);
    return atoi(run.report.c_str());
  };
  std::string errors;
  ASSERT_EQ(logInAsWebUser(errors), 0) << errors;
  std::string hostKey = DeviceBench::ReadFile(Bench().Dir() + "/hostkeys/ssh_host_ed25519_key.pub");
  // A public key file holds "type key comment". Cutting at the last blank drops the comment, which
  // leaves the "type key" part that follows the host in a known hosts line.
  hostKey = hostKey.substr(0, hostKey.rfind(' '));
  EXPECT_NE(DeviceBench::ReadFile(KnownHostsFile()).find(" " + hostKey + "\n"), std::string::npos);
  struct stat file, folder;
  // lstat looks at the name itself, so a link in this place would show its own mode instead of
  // that of its target.
  ASSERT_EQ(lstat(KnownHostsFile().c_str(), &file), 0);
  ASSERT_EQ(lstat((BaseDir(nullptr) + "ssh").c_str(), &folder), 0);
  const struct passwd* web = getpwnam("webservd");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(file.st_uid, web->pw_uid);
  // The mask drops the file type and keeps the permission bits along with set-id and sticky, so
  // none of those may be set either.
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.st_uid, web->pw_uid);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);

  // The device comes back with another key.
  std::string other = Bench().OtherHostKey();
  // The emulator keeps its key and the record is changed instead, which looks the same to ssh.
  // Opening the stream truncates the existing file, so its owner and mode stay as the web account
  // needs them.
  std::ofstream(KnownHostsFile()) << mIos << " " << other.substr(0, other.rfind(' ')) << "\n";
  EXPECT_EQ(logInAsWebUser(errors), 255);
  EXPECT_NE(errors.find("The host key of " + mIos + " differs from the key recorded in " + KnownHostsFile()),
            std::string::npos)
      << errors;
  // This is still the record of the first login, so the refused one added no line.
  EXPECT_EQ(Bench().Received(mIos), "show privilege\nexit\n") << "the changed host got the session";

  // No folder, and the web account may not make one in root's base folder.
  std::filesystem::remove_all(BaseDir(nullptr) + "ssh");
  EXPECT_EQ(logInAsWebUser(errors), 255);
  EXPECT_NE(errors.find("Device host keys cannot be recorded in " + KnownHostsFile()), std::string::npos) << errors;
  EXPECT_EQ(Bench().Received(mIos), "show privilege\nexit\n") << "an unrecorded host got the session";
  // Root, as the installation does, makes the folder for the web account.
  ScriptedCallback device;
  Result login = LogIn("admin", "cisco", device);
  EXPECT_TRUE(login.IsOk()) << login.Message();
  ASSERT_EQ(lstat((BaseDir(nullptr) + "ssh").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, web->pw_uid);
}

TEST_F(SshRunnerTest, CopiesFilesToAndFromTheDevice) {
  std::string local = Bench().Dir() + "/base/tmp/upload.cfg";
  std::string text = "access-list 101 permit ip any any\nend\n";
  std::ofstream(local) << text;
  ScriptedCallback callback;
  // A relative path after the colon is taken from the login's home folder, which is why the check
  // below reads the file in admin's home.
  std::string remote = "admin@" + mIos + ":upload.cfg";
  Result copy = runscp2(local.c_str(), remote.c_str(), "cisco", ScriptedCallback::Pump, &callback);
  ASSERT_TRUE(copy.IsOk()) << copy.Message();
  EXPECT_EQ(DeviceBench::ReadFile(Bench().Home("admin") + "/upload.cfg"), text);

  std::string back = Bench().Dir() + "/base/tmp/download.cfg";
  // The order of the arguments gives the direction. The download gets a new local name, so its
  // contents cannot be left over from the upload.
  copy = runscp2(remote.c_str(), back.c_str(), "cisco", ScriptedCallback::Pump, &callback);
  ASSERT_TRUE(copy.IsOk()) << copy.Message();
  EXPECT_EQ(DeviceBench::ReadFile(back), text);
}

// A test's own scenario for one device: an injected error and a question.
TEST_F(SshRunnerTest, TestsInjectErrorsAndQuestionsThroughTheirOwnScenario) {
  Bench().UseScenario(mIos,
                      "prompt exec \"edge1#\"\nstart exec\n"
                      "on exec prefix \"ip access-list\"\n  say \"% Duplicate sequence number\"\n"
                      "on exec is \"reload\"\n  ask \"Proceed with reload? [confirm]\" \"n\" \"% Aborted\"\n"
                      "on exec is \"exit\"\n  close 0\n");
  ScriptedCallback device;
  // The steps wait for the scenario's own texts: "Duplicate" is the injected error and "[confirm]"
  // the question, so "y" goes out once the question is on the screen.
  device.steps = {{"edge1#", "ip access-list extended A\n"}, {"Duplicate", "reload\n"}, {"[confirm]", "y\n"},
                  {"Aborted", "exit\n"}};
  Result session = runssh2(mIos.c_str(), "admin", "cisco", ScriptedCallback::Pump, &device);
  // Cleared before the expectations, so later tests meet the emulator without this scenario
  // whatever the checks find.
  Bench().ClearScenario(mIos);
  EXPECT_TRUE(session.IsOk()) << session.Message();
  EXPECT_EQ(device.output,
            "edge1#ip access-list extended A\r\n% Duplicate sequence number\r\nedge1#reload\r\n"
            "Proceed with reload? [confirm]y\r\n% Aborted\r\nedge1#exit\r\n");
  EXPECT_EQ(Bench().Received(mIos), "ip access-list extended A\nreload\ny\nexit\n");
}

// A stub in place of ssh shows what the runner hands the program.
TEST_F(SshRunnerTest, ProgramGetsTheAskPassEnvironmentAndLoginOnlyWhenGiven) {
  std::string stub = Bench().Dir() + "/ssh-stub";
  // The stub prints its arguments with "|" after each, then four environment values in brackets,
  // and last runs the askpass program, whose output is the password.
  std::ofstream(stub) << "#!/bin/sh\n"
                         "printf '%s|' \"$@\"; echo\n"
                         "printf '[%s]' \"$DISPLAY\" \"$SSH_ASKPASS_REQUIRE\" \"$SSH_ASKPASS\" \"$SSH_AUTH_SOCK\"; echo\n"
                         "\"$SSH_ASKPASS\"\n";
  // The temporary stream has closed the file by now; a program that is still open for writing
  // cannot be executed.
  chmod(stub.c_str(), 0755);
  SetSshPrograms(stub, "/usr/bin/scp");
  struct Case {
    // With a login the pair "-l admin" is expected, with an empty one no "-l" at all. "--" ends
    // the options, so the host after it is not read as one.
    const char* login;
    const char* arguments;
  } kCases[] = {{"", "-t|-t|--|" }, {"admin", "-t|-t|-l|admin|--|"}};
  for (const Case& test : kCases) {
    ScriptedCallback callback;
    EXPECT_TRUE(runssh2("127.0.0.2", test.login, "se cret*", ScriptedCallback::Pump, &callback).IsOk());
    std::string options = "-o|StrictHostKeyChecking=accept-new|-o|UserKnownHostsFile=" + KnownHostsFile() + "|";
    std::string environment = "[][force][" + AskPassScript() + "][" + Bench().Dir() + "/base/lock/ssh-agent.sock]";
    EXPECT_EQ(callback.output, options + test.arguments + "127.0.0.2|\n" + environment + "\nse cret*\n");
  }
  // The program paths outlive the test. The loop above uses EXPECT and not ASSERT, so a failed
  // comparison still reaches this line.
  SetSshPrograms("/usr/bin/ssh", "/usr/bin/scp");
}

}  // namespace
