#include "app/User.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "auth/DBAuth.h"
#include "auth/AuthServer.h"
#include "auth/PasswordFile.h"
#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/WebUser.h"
#include "base/cpConfig.h"
#include "base/cpSort.h"
#include "base/cpReadPassphrase.h"
#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "pages/admin/AccountStore.h"
#include "pages/admin/Privileges.h"
#include "records/LoginState.h"

namespace {

constexpr size_t kPasswordBuffer = 64;

// What each word of a right allows, in the order of the privilege tables.
const char* const kCommandHelp[] = {
    "see the pages and records",
    "create, change and delete the records",
    "approve or refuse list changes that wait for approval (RequireACLApproval)",
    "deploy lists to devices: Synchronize, schedules and their cancelling",
};
const char* const kArgumentHelp[] = {
    "devices, interfaces, trackers, deployment logs, deployment reports and schedules",
    "ACLs, networks, services, groups, ACL tests, ACL logs and ACL reports",
    "the global device account, mail notifications, the administrative tasks and, with AuthType db or unix,\n"
    "\t\tthe user accounts",
};

// Every right a user may be given, the words as [allowed_commands] takes them.
std::string RightsHelp() {
  std::string text =
      "\nRights: each entry of [allowed_commands] is a command and an object (\"write acl\"); a command alone or\n"
      "followed by * gives it for every object, and * alone gives every right. Commands:\n";
  for (size_t c = 0; c < 4; ++c) text += std::string("\t") + kPrivilegeCommands[c] + "\t" + kCommandHelp[c] + "\n";
  text += "Objects:\n";
  for (size_t a = 0; a < 3; ++a) text += std::string("\t") + kPrivilegeArguments[a] + "\t" + kArgumentHelp[a] + "\n";
  text += "The rights there are:";
  for (const char* command : kPrivilegeCommands)
    for (const char* argument : kPrivilegeArguments)
      if (ValidPrivilegePair(command, argument)) text += std::string(" \"") + command + " " + argument + "\"";
  return text + "\nExample: vantrel user add jane \"read *,write acl,sync device\"\n";
}

[[noreturn]] void UserUsage() {
  std::string text =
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
      "If the allowed commands field is omitted, then all actions will be allowed.\n" +
      RightsHelp() + "For more information see the <!--PRODUCTNAME--> user manual\n\n";
  BrandStrings(text);
  fputs(text.c_str(), stderr);
  exit(2);
}

bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return isspace(c) != 0; });
}

// The words after the name joined without a separator; no words or "all"
// mean every action. Words that are all empty or blank (an unset shell
// variable, most likely) are refused rather than read as every right.
std::string AllowedCommands(int count, char** words) {
  if (count <= 2) return "*";
  std::string commands;
  for (int i = 2; i < count; ++i) commands += words[i];
  if (IsBlank(commands)) {
    fputs("The allowed commands are empty: use * for every right.\n", stderr);
    exit(1);
  }
  if (commands == "all") return "*";
  return commands;
}

// Without a terminal the entry comes from standard input, where the end of
// the input must stop the command: the empty entry it would give is refused
// and asked for again, for ever. Answers false at the end of the input.
bool ReadStandardInputEntry(const char* prompt, char* buffer, size_t size) {
  fputs(prompt, stderr);
  size_t length = 0;
  char c = 0;
  ssize_t got = 0;
  while ((got = read(STDIN_FILENO, &c, 1)) == 1 && c != '\n' && c != '\r') {
    if (length + 1 < size) buffer[length++] = c;
  }
  buffer[length] = '\0';
  return got == 1 || length > 0;
}

// The passwords come from where standard input comes from: typed at a
// terminal (echo off), or piped in by a script, line by line, even when the
// process has a controlling terminal that nobody types at.
bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

// One entry of the password rule: a read error or the end of standard input
// ends the process with status 4.
std::string ReadEntry(const char* prompt) {
  char buffer[kPasswordBuffer];
  memset(buffer, 0, sizeof buffer);
  bool ok = InputIsTerminal() ? readpassphrase(prompt, buffer, sizeof buffer, 0) != nullptr
                           : ReadStandardInputEntry(prompt, buffer, sizeof buffer);
  if (!ok) {
    fputs("Need password!\n", stderr);
    exit(4);
  }
  std::string entry = buffer;
  memset(buffer, 0, sizeof buffer);
  return entry;
}

// Asks for the password and its repetition until both agree, are not blank
// and are short enough to log in with.
std::string ReadNewPassword() {
  const char* prompts[2] = {"New password: ", "Retype password: "};
  std::string password;
  for (int step = 0; step < 2;) {
    std::string entry = ReadEntry(prompts[step]);
    if (IsBlank(entry)) {
      fputs("Password cannot be empty\n", stderr);
    } else if (entry.size() > kLongestPassword) {
      fprintf(stderr, "Password cannot be longer than %zu characters\n", kLongestPassword);
    } else if (step == 0) {
      password = entry;
      step = 1;
    } else if (entry != password) {
      fputs("Passwords do not match!\n", stdout);
      step = 0;
    } else {
      step = 2;
    }
  }
  return password;
}

[[noreturn]] void NoSuchUser(const std::string& name) {
  fprintf(stderr, "No such user %s\n", name.c_str());
  exit(1);
}

// The account store of the configured type; null (after the message) when
// the type or the password file cannot be used, with the status in status.
std::unique_ptr<PasswordFile> OpenStore(const std::string& type, const std::string& path, int& status) {
  if (type == "db") {
    // Unreached, the store would answer every name as unknown.
    const Result reached = DatabaseConnect();
    if (reached.IsOk()) return std::make_unique<DBAuth>();
    fprintf(stderr, "The account database cannot be reached: %s\n", reached.Message().c_str());
    status = 1;
    return nullptr;
  }
  if (type != "unix") {
    fprintf(stderr, "\nConfigured authentication type is : %s\n", type.c_str());
    fputs("\tvantrel user can only edit/view account information in 'db' or 'unix' mode.\n\n", stderr);
    status = 2;
    return nullptr;
  }
  // A file made here holds password hashes: owner only, and never through a link.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    fprintf(stderr, "For compatibility with cgi... Running command as user %s\n", WebUser().c_str());
    fprintf(stderr, "ERROR: Unable to open %s for writing!\n", path.c_str());
    status = 1;
    return nullptr;
  }
  close(fd);
  auto store = std::make_unique<PasswordFile>();
  store->Read(path);
  fprintf(stderr, "Using password file: %s\n", path.c_str());
  return store;
}

int AddUser(PasswordFile& store, int count, char** words) {
  if (count < 2) UserUsage();
  std::string name = words[1];
  if (store.AccountExists(name)) {
    fprintf(stderr, "User %s already exists.\n", name.c_str());
    exit(1);
  }
  std::string commands = AllowedCommands(count, words);
  std::string password = ReadNewPassword();
  printf("Creating user: %s\n", name.c_str());
  if (store.CreateAccount(name, password, commands)) return 0;
  fputs("Error creating account.\n", stderr);
  return 1;
}

int DeleteUser(PasswordFile& store, int count, char** words) {
  if (count != 2) UserUsage();
  if (!store.AccountExists(words[1])) NoSuchUser(words[1]);
  if (store.DeleteAccount(words[1])) return 0;
  fputs("Could not delete user;\n", stderr);
  return 2;
}

int SetPassword(PasswordFile& store, int count, char** words) {
  if (count != 2) UserUsage();
  std::string name = words[1];
  if (!store.AccountExists(name)) NoSuchUser(name);
  printf("Changing password for %s\n", name.c_str());
  fflush(stdout);
  std::string password = ReadNewPassword();
  if (!store.ResetPassword(name, password)) {
    fputs("Error changing password;\n", stderr);
    return 1;
  }
  printf("Changed password for %s\n", name.c_str());
  return 0;
}

int ModifyUser(PasswordFile& store, int count, char** words) {
  if (count < 2) UserUsage();
  if (!store.AccountExists(words[1])) NoSuchUser(words[1]);
  if (store.SetUserExtra(words[1], AllowedCommands(count, words))) return 0;
  fputs("Error modifying user; perhaps you do not have permissions.\n", stderr);
  return 1;
}

int ShowUsers(PasswordFile& store, bool unixStore, const std::string& path, int count, char** words) {
  if (count > 2) UserUsage();
  cpStringArray names;
  if (count == 2) {
    if (!store.AccountExists(words[1])) NoSuchUser(words[1]);
    names.push_back(words[1]);
  } else if (unixStore && !store.FileReadOK()) {
    fprintf(stderr, "I could not read the password file: %s\n", path.c_str());
    fputs("Make sure at least one user has been created in the file using 'vantrel user add'\n", stderr);
    fprintf(stderr, "Make sure you have access to the file: %s\n", path.c_str());
    return 1;
  } else if (!store.GetUserList(names) && !unixStore) {
    fputs("Error: Could not read the user list from the database.\n", stderr);
    return 1;
  }
  for (uint32_t i = 0; i < names.size(); ++i) {
    printf("%s: cmds=%s\n", names.Get(i), store.GetUserExtra(names.Get(i)).c_str());
  }
  return 0;
}

bool TakesName(const std::string& command) {
  return command == "add" || command == "del" || command == "setpass" || command == "modify" || command == "show";
}

}  // namespace

int User(int count, char** words) {
  if (!SetWebUser()) {
    fputs("Please run this command as root\nExiting...\n", stdout);
    exit(1);
  }
  if (count < 1) UserUsage();
  std::string command = words[0];
  // A name that would split or forge a record of the password file is refused
  // before either store is opened.
  if (TakesName(command) && count >= 2 && !PasswordFile::AccountNameValid(words[1])) {
    fputs("Invalid user name: it must not be empty or hold ':' or control characters.\n", stderr);
    return 1;
  }
  // A new account takes the names the account page takes: another name could
  // come back as a different account, or make one that cannot be used.
  const std::string problem = command == "add" && count >= 2 ? NewAccountNameProblem(words[1]) : "";
  if (!problem.empty()) {
    fprintf(stderr, "Invalid user name: %s\n", problem.c_str());
    return 1;
  }
  if (command == "-v" || command == "-V") {
    printf("%s Build %s\n", gConfig.GetConfigValue("ProductName", "Quorvex"), cpGetSvnRevision());
    return 0;
  }
  if (!TakesName(command)) UserUsage();
  std::string type = gConfig.GetConfigValue("AuthType", "db");
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return tolower(c); });
  std::string path = PasswordFilePath();
  // The audit of an account change names who made it: from the shell, root.
  OverrideLogin("root");
  int status = 0;
  std::unique_ptr<PasswordFile> store = OpenStore(type, path, status);
  if (!store) return status;
  if (command == "add") return AddUser(*store, count, words);
  if (command == "del") return DeleteUser(*store, count, words);
  if (command == "setpass") return SetPassword(*store, count, words);
  if (command == "modify") return ModifyUser(*store, count, words);
  return ShowUsers(*store, type == "unix", path, count, words);
}
