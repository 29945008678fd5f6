#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "auth/DBAuth.h"
#include "base/cpFile.h"
#include "pages/admin/Privileges.h"
#include "tests/app/AppTest.h"

namespace {

const char kUsage[] =
    "Usage:\n"
    "vantrel user <command> <username> ...\n"
    "<command> is one of add, del, setpass, modify, or show\n"
    "\n"
    "Commands:\n"
    "vantrel user add <username> [allowed_commands]\n"
    "\tCreate a new user <username> authorized to run <allowed_commands>\n"
    "\n"
    "vantrel user del <username>\n"
    "\tDelete user <username>\n"
    "\n"
    "vantrel user setpass <username>\n"
    "\tSet the password for <username>\n"
    "\n"
    "vantrel user modify <username> [allowed_commands]\n"
    "\tModify the commands <username> is authorized to execute\n"
    "\n"
    "vantrel user show [username]\n"
    "\tShow information for user [username] if specified or all users if not.\n"
    "\n"
    "[allowed_commands] is a comma separated list of actions the user is permitted to take\n"
    "It is recommended you enclose this in quotes to prevent mangling by your command shell\n"
    "If the allowed commands field is omitted, then all actions will be allowed.\n"
    "\n"
    "Rights: each entry of [allowed_commands] is a command and an object (\"write acl\"); a command alone or\n"
    "followed by * gives it for every object, and * alone gives every right. Commands:\n"
    "\tread\tsee the pages and records\n"
    "\twrite\tcreate, change and delete the records\n"
    "\tapprove\tapprove or refuse list changes that wait for approval (RequireACLApproval)\n"
    "\tsync\tdeploy lists to devices: Synchronize, schedules and their cancelling\n"
    "Objects:\n"
    "\tdevice\tdevices, interfaces, trackers, deployment logs, deployment reports and schedules\n"
    "\tacl\tACLs, networks, services, groups, ACL tests, ACL logs and ACL reports\n"
    "\tadmin\tthe global device account, mail notifications, the administrative tasks and, with AuthType db or "
    "unix,\n"
    "\t\tthe user accounts\n"
    "The rights there are: \"read device\" \"read acl\" \"read admin\" \"write device\" \"write acl\" \"write admin\" "
    "\"approve acl\" \"sync device\"\n"
    "Example: vantrel user add jane \"read *,write acl,sync device\"\n"
    "For more information see the Testbrand user manual\n"
    "\n";

const char kRootMessage[] = "Please run this command as root\nExiting...\n";

class UserCommandTest : public InstalledProgramTest {
 protected:
  // The allowed commands of the account as show prints them.
  std::string ShowAccount(const std::string& name) { return Run({"user", "show", name}).report; }
  std::string UnixStore() { return mDir + "/accounts/passwd"; }
  // A directory the web server's account may write, for the "unix" store.
  void UseUnixStore() {
    std::string dir = mDir + "/accounts";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    const struct passwd* web = getpwnam("webservd");
    ASSERT_EQ(0, chown(dir.c_str(), web->pw_uid, web->pw_gid));
    WriteConfig("AuthType=unix\nUnixPasswordFile=" + UnixStore() + "\n");
  }
};

TEST_F(UserCommandTest, WrongWordsShowTheUsageWithStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"user"},
      {"user", "Add", "x"},
      {"user", "nosuch"},
      {"user", "add"},
      {"user", "del"},
      {"user", "del", "a", "b"},
      {"user", "setpass"},
      {"user", "setpass", "a", "b"},
      {"user", "show", "a", "b"},
  };
  for (const auto& words : cases) {
    ChildResult result = Run(words);
    EXPECT_EQ(2, result.status) << Shown(words);
    EXPECT_EQ(kUsage, result.errors) << Shown(words);
    EXPECT_EQ("", result.report) << Shown(words);
  }
}

// The user manual gives an operator the exact words of every right, and only
// of real ones, as the command's usage does.
TEST(UserManual, ListsEveryRightByItsWords) {
  std::string manual;
  ASSERT_TRUE(cpReadTextFile(manual, std::string(VANTREL_TEST_DATA) + "/../../templates/manual.html"));
  for (const char* command : kPrivilegeCommands) {
    for (const char* argument : kPrivilegeArguments) {
      const std::string right = std::string(command) + " " + argument;
      EXPECT_EQ(ValidPrivilegePair(command, argument), manual.find("<code>" + right + "</code>") != std::string::npos)
          << right;
      EXPECT_EQ(ValidPrivilegePair(command, argument), std::string(kUsage).find('"' + right + '"') != std::string::npos)
          << right;
    }
  }
}

TEST_F(UserCommandTest, OnlyRootMayRunIt) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"user"}, {"user", "add", "x"}}) {
    ChildResult result = Run(words, "", "nobody");
    EXPECT_EQ(1, result.status) << Shown(words);
    EXPECT_EQ(kRootMessage, result.report) << Shown(words);
  }
}

TEST_F(UserCommandTest, AllowedCommandsAreJoinedAndNoneOrAllMeansEverything) {
  const struct {
    std::vector<std::string> words;  // after "user add NAME"
    std::string stored;
  } cases[] = {
      {{"read,", "write"}, "read,write"},
      {{}, "*"},
      {{"all"}, "*"},
      {{"al", "l"}, "*"},  // the joined text is what counts
      {{"All"}, "All"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "add" + std::to_string(n++);
    std::vector<std::string> words = {"user", "add", name};
    words.insert(words.end(), c.words.begin(), c.words.end());
    ChildResult result = Run(words, "secret\nsecret\n");
    EXPECT_EQ(0, result.status) << Shown(words) << result.errors;
    EXPECT_EQ("Creating user: " + name + "\n", result.report) << Shown(words);
    EXPECT_EQ(name + ": cmds=" + c.stored + "\n", ShowAccount(name)) << Shown(words);
  }
  ChildResult modified = Run({"user", "modify", "add0"});
  EXPECT_EQ(0, modified.status) << modified.errors;
  EXPECT_EQ("add0: cmds=*\n", ShowAccount("add0"));
  EXPECT_EQ(0, Run({"user", "modify", "add1", "deploy"}).status);
  EXPECT_EQ("add1: cmds=deploy\n", ShowAccount("add1"));
  // show without a name lists every account.
  ChildResult all = Run({"user", "show"});
  EXPECT_EQ(0, all.status);
  EXPECT_NE(std::string::npos, all.report.find("add0: cmds=*\nadd1: cmds=deploy\n")) << all.report;
}

// An empty shell variable gives an empty word: it must not grant every right.
TEST_F(UserCommandTest, EmptyAllowedCommandsAreRefused) {
  ASSERT_EQ(0, Run({"user", "add", "kept", "read"}, "secret\nsecret\n").status);
  const std::vector<std::vector<std::string>> cases = {
      {"user", "add", "blank", ""},
      {"user", "add", "blank", " "},
      {"user", "add", "blank", "", "\t"},
      {"user", "modify", "kept", ""},
  };
  for (const auto& words : cases) {
    ChildResult result = Run(words, "secret\nsecret\n");
    EXPECT_EQ(1, result.status) << Shown(words);
    EXPECT_EQ("The allowed commands are empty: use * for every right.\n", result.errors) << Shown(words);
  }
  EXPECT_EQ("kept: cmds=read\n", ShowAccount("kept"));
  EXPECT_EQ(std::string::npos, Run({"user", "show"}).report.find("blank"));
}

TEST_F(UserCommandTest, PasswordDialogue) {
  const struct {
    const char* input;
    int status;
    const char* report;      // standard output
    const char* errorsHave;  // part of standard error
    int newPrompts;          // how often "New password: " was asked
  } cases[] = {
      {"one\none\n", 0, "Creating user: NAME\n", "", 1},
      {"one\none", 0, "Creating user: NAME\n", "", 1},  // a last line without its line end counts
      {"one\ntwo\nthree\nthree\n", 0, "Passwords do not match!\nCreating user: NAME\n", "", 2},
      {"\n \none\n\none\n", 0, "Creating user: NAME\n", "Password cannot be empty\n", 3},
      // Logins refuse longer passwords, so none is set.
      {"0123456789abcdef0123456789abcdef\n0123456789abcdef0123456789abcde\n0123456789abcdef0123456789abcde\n", 0,
       "Creating user: NAME\n", "Password cannot be longer than 31 characters\n", 2},
      // The end of the input stops the command instead of asking for ever.
      {"", 4, "", "Need password!\n", 1},
      {"one\n", 4, "", "Need password!\n", 1},
      {"one\n\n", 4, "", "Password cannot be empty\nRetype password: Need password!\n", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "pw" + std::to_string(n++);
    ChildResult result = Run({"user", "add", name}, c.input);
    std::string report = c.report;
    if (report.find("NAME") != std::string::npos) report.replace(report.find("NAME"), 4, name);
    EXPECT_EQ(c.status, result.status) << c.input;
    EXPECT_EQ(report, result.report) << c.input;
    EXPECT_NE(std::string::npos, result.errors.find(c.errorsHave)) << c.input << result.errors;
    size_t prompts = 0;
    for (size_t at = result.errors.find("New password: "); at != std::string::npos;
         at = result.errors.find("New password: ", at + 1)) {
      ++prompts;
    }
    EXPECT_EQ(static_cast<size_t>(c.newPrompts), prompts) << c.input << result.errors;
    // A stopped dialogue creates nothing.
    EXPECT_EQ(c.status == 0 ? 0 : 1, Run({"user", "show", name}).status) << c.input;
  }
}

// Each line is read exactly, wherever it comes from: a pipe while the process
// has a terminal nobody types at, or a terminal where both lines were typed
// (or pasted) before the first prompt.
TEST_F(UserCommandTest, PasswordLinesAreReadExactlyFromAPipeOrATerminal) {
  const struct {
    const char* label;
    bool typedAtTerminal;
  } cases[] = {{"piped, with a terminal", false}, {"typed ahead at the terminal", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(0, openpty(&master, &terminal, nullptr, nullptr, nullptr));
    const std::string password = "Exact-Pass-" + std::to_string(n);
    const std::string lines = password + "\n" + password + "\n";
    int in[2];
    ASSERT_EQ(0, pipe(in));
    int input = in[0];
    if (c.typedAtTerminal) {
      ASSERT_EQ(static_cast<ssize_t>(lines.size()), write(master, lines.data(), lines.size()));
      input = terminal;
    } else {
      ASSERT_EQ(static_cast<ssize_t>(lines.size()), write(in[1], lines.data(), lines.size()));
    }
    close(in[1]);
    std::string name = "exact" + std::to_string(n++);
    ChildResult result = RunWithInput({"user", "add", name}, input, nullptr, terminal);
    close(in[0]);
    close(terminal);
    close(master);
    ASSERT_EQ(0, result.status) << result.errors;
    std::string hash, commands;
    DBAuth store;
    ASSERT_TRUE(store.GetRecord(hash, commands, name));
    EXPECT_TRUE(PasswordFile::HashMatches(password, hash));
  }
}

TEST_F(UserCommandTest, AccountsThatMustOrMustNotExist) {
  ASSERT_EQ(0, Run({"user", "add", "here"}, "one\none\n").status);
  const struct {
    std::vector<std::string> words;
    int status;
    const char* errors;
  } cases[] = {
      {{"user", "add", "here"}, 1, "User here already exists.\n"},  // before any prompt
      {{"user", "del", "gone"}, 1, "No such user gone\n"},
      {{"user", "setpass", "gone"}, 1, "No such user gone\n"},
      {{"user", "modify", "gone", "x"}, 1, "No such user gone\n"},
      {{"user", "show", "gone"}, 1, "No such user gone\n"},
  };
  for (const auto& c : cases) {
    ChildResult result = Run(c.words, "one\none\n");
    EXPECT_EQ(c.status, result.status) << Shown(c.words);
    EXPECT_EQ(c.errors, result.errors) << Shown(c.words);
    EXPECT_EQ("", result.report) << Shown(c.words);
  }
  ChildResult changed = Run({"user", "setpass", "here"}, "two\ntwo\n");
  EXPECT_EQ(0, changed.status) << changed.errors;
  EXPECT_EQ("Changing password for here\nChanged password for here\n", changed.report);
  EXPECT_EQ(0, Run({"user", "del", "here"}).status);
  EXPECT_EQ(1, Run({"user", "show", "here"}).status);
}

TEST_F(UserCommandTest, NamesThatWouldBreakTheStoreAreRefusedBeforeItIsTouched) {
  UseUnixStore();
  for (const std::string& name : {std::string("a:b"), std::string("a\nb"), std::string("a\tb"), std::string("")}) {
    ChildResult result = Run({"user", "add", name}, "one\none\n");
    EXPECT_EQ(1, result.status) << name;
    EXPECT_NE(std::string::npos, result.errors.find("Invalid user name")) << result.errors;
    EXPECT_EQ(std::string::npos, result.errors.find("password")) << result.errors;
  }
  EXPECT_FALSE(cpFileExists(UnixStore().c_str()));
}

// The password file drops the blanks that begin a line, so " bob" would come
// back as another account, "bob"; the history keeps 64 characters of a login,
// so a longer one could log in but never record a change. The command takes
// the names the account page takes for a new account, in either store.
TEST_F(UserCommandTest, NewAccountsTakeOnlyNamesTheAccountPageTakes) {
  const std::string tooLong(65, 'n');
  for (bool unixStore : {false, true}) {
    if (unixStore) UseUnixStore();
    for (const std::string& name : {std::string(" bob"), std::string("bob smith"), std::string("a,b"), tooLong}) {
      ChildResult result = Run({"user", "add", name, "read"}, "one\none\n");
      EXPECT_EQ(1, result.status) << unixStore << "[" << name << "]";
      EXPECT_EQ(0u, result.errors.find("Invalid user name: Username ")) << result.errors;
      EXPECT_EQ(std::string::npos, result.errors.find("password:")) << result.errors;
      EXPECT_EQ("", result.report) << unixStore << "[" << name << "]";
    }
    ChildResult all = Run({"user", "show"});
    EXPECT_EQ(std::string::npos, all.report.find("bob")) << unixStore << all.report;
    EXPECT_EQ(std::string::npos, all.report.find(tooLong)) << unixStore << all.report;
    const std::string kept(64, unixStore ? 'u' : 'd');
    ASSERT_EQ(0, Run({"user", "add", kept, "read"}, "one\none\n").status) << unixStore;
    EXPECT_EQ(kept + ": cmds=read\n", ShowAccount(kept)) << unixStore;
  }
}

// The audit names who changed an account; from the shell that is root, as for
// every maintenance command, never an empty name.
TEST_F(UserCommandTest, AccountChangesAreAuditedAsRoot) {
  const std::string log = mDir + "/tmp/program.log";
  const struct passwd* web = getpwnam("webservd");
  ASSERT_EQ(0, chown((mDir + "/tmp").c_str(), web->pw_uid, web->pw_gid));
  WriteConfig("log1=type=file, name=" + log + ", level=info\n");
  ASSERT_EQ(0, Run({"user", "add", "audited", "read"}, "one\none\n").status);
  ASSERT_EQ(0, Run({"user", "modify", "audited", "write"}).status);
  ASSERT_EQ(0, Run({"user", "del", "audited"}).status);
  std::string text;
  ASSERT_TRUE(cpReadTextFile(text, log.c_str()));
  for (const char* line : {"New user \"audited\" created by root\n", "User \"audited\" modified by root\n",
                           "User \"audited\" deleted by root\n"}) {
    EXPECT_NE(std::string::npos, text.find(line)) << line << text;
  }
}

TEST_F(UserCommandTest, AuthenticationTypeNeitherDbNorUnix) {
  WriteConfig("AuthType=RADIUS\n");
  ChildResult result = Run({"user", "show"});
  EXPECT_EQ(2, result.status);
  EXPECT_EQ(
      "\nConfigured authentication type is : radius\n"
      "\tvantrel user can only edit/view account information in 'db' or 'unix' mode.\n\n",
      result.errors);
}

TEST_F(UserCommandTest, UnixStoreIsMadeOwnerOnlyAndUsed) {
  UseUnixStore();
  ChildResult empty = Run({"user", "show"});
  EXPECT_EQ(0, empty.status) << empty.errors;
  EXPECT_EQ("Using password file: " + UnixStore() + "\n", empty.errors);
  struct stat made;
  ASSERT_EQ(0, stat(UnixStore().c_str(), &made));
  EXPECT_EQ(0600u, made.st_mode & 07777);
  EXPECT_EQ(getpwnam("webservd")->pw_uid, made.st_uid);
  ASSERT_EQ(0, Run({"user", "add", "ux", "read"}, "one\none\n").status);
  EXPECT_EQ("ux: cmds=read\n", ShowAccount("ux"));
  std::string text;
  ASSERT_TRUE(cpReadTextFile(text, UnixStore().c_str()));
  EXPECT_EQ(0u, text.find("ux:$6$")) << text;
}

TEST_F(UserCommandTest, UnixStoreThatCannotBeReadIsNotListed) {
  UseUnixStore();
  ASSERT_TRUE(cpWriteTextFile(UnixStore().c_str(), "someone:x:1:1:cmds=*:/:/bin/false\n"));
  const struct passwd* web = getpwnam("webservd");
  ASSERT_EQ(0, chown(UnixStore().c_str(), web->pw_uid, web->pw_gid));
  ASSERT_EQ(0, chmod(UnixStore().c_str(), 0200));
  ChildResult result = Run({"user", "show"});
  EXPECT_EQ(1, result.status);
  EXPECT_EQ("Using password file: " + UnixStore() + "\nI could not read the password file: " + UnixStore() +
                "\nMake sure at least one user has been created in the file using 'vantrel user add'\n"
                "Make sure you have access to the file: " + UnixStore() + "\n",
            result.errors);
  EXPECT_EQ("", result.report);
}

TEST_F(UserCommandTest, VersionNamesTheProduct) {
  ChildResult build = Run({"build"});
  for (const char* word : {"-v", "-V"}) {
    ChildResult result = Run({"user", word});
    EXPECT_EQ(0, result.status) << word;
    EXPECT_EQ("Testbrand Build " + build.report + "\n", result.report) << word;
  }
}

TEST_F(UserCommandTest, UnixStoreThatCannotBeWrittenStopsTheCommand) {
  UseUnixStore();
  // A link in place of the file is never followed, whatever it points at.
  std::string target = mDir + "/target";
  ASSERT_TRUE(cpWriteTextFile(target.c_str(), "keep\n"));
  chmod(target.c_str(), 0666);
  ASSERT_EQ(0, symlink(target.c_str(), UnixStore().c_str()));
  const std::string paths[] = {mDir + "/pgsock/passwd", UnixStore()};
  for (const std::string& path : paths) {
    WriteConfig("AuthType=unix\nUnixPasswordFile=" + path + "\n");
    ChildResult result = Run({"user", "add", "x"}, "one\none\n");
    EXPECT_EQ(1, result.status) << path;
    EXPECT_EQ("For compatibility with cgi... Running command as user webservd\nERROR: Unable to open " + path +
                  " for writing!\n",
              result.errors);
  }
  std::string text;
  ASSERT_TRUE(cpReadTextFile(text, target.c_str()));
  EXPECT_EQ("keep\n", text);
}

}  // namespace
