// The setup scripts that write the secrets of the configuration.
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpLogOutput.h"
#include "tests/base/TempDir.h"

namespace {

// The source tree holds the test data in tests/data.
std::string Script(const char* name) {
  std::string data = VANTREL_TEST_DATA;
  return data.substr(0, data.rfind("/tests/data")) + "/tools/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text;
  chmod(path.c_str(), 0755);
}

// Private: the owner alone, or root and the web server's group once it exists.
void ExpectPrivate(const std::string& path) {
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
  struct group* web = getgrnam("webservd");
  if (geteuid() == 0 && web != nullptr) {
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(info.st_gid, web->gr_gid);
  } else {
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

// Files the scripts may have left beside the configuration.
int Leftovers(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".vantrel.conf.", 0) == 0) ++count;
  return count;
}

TEST(SetupSecrets, GeneratesTheKeyOnceIntoAPrivateConfiguration) {
  class TempDir dir("vantrel-secrets");
  std::string config = dir.Path("vantrel.conf");
  std::ofstream(config) << "DatabaseUser=acl\n";
  chmod(config.c_str(), 0644);
  std::string command = Script("setup-secrets.sh") + " " + config + " >/dev/null";
  ASSERT_EQ(system(command.c_str()), 0);
  ExpectPrivate(config);
  cpConfig read(config);
  std::string key = read.GetConfigValue("SensitiveDataEncryptKey", "");
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_STREQ(read.GetConfigValue("DatabaseUser", ""), "acl");
  std::string before = ReadFile(config);
  ASSERT_EQ(system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(config), before);
  EXPECT_EQ(0, Leftovers(dir.Path("")));
}

// setup-database.sh against stand-ins for the cluster tools: psql records its
// arguments and its standard input, runuser its arguments. The search path
// leaves out the system folders where PgBouncer lives: a test that wants the
// pooler installed puts a stand-in for it first.
class SetupDatabase : public ::testing::Test {
 protected:
  SetupDatabase() : mDir("vantrel-setup-db") {
    mkdir(mDir.Path("bin").c_str(), 0700);
    mkdir(mDir.Path("etc").c_str(), 0700);
    WriteScript(mDir.Path("bin/pg_lsclusters"), "echo '15 main 5433 online postgres /var/lib/x /var/log/x'\n");
    WriteScript(mDir.Path("bin/runuser"), "printf '%s\\n' \"$@\" >\"" + mDir.Path("runuser.args") +
                                              "\"\nwhile [ \"$1\" != -- ]; do shift; done\nshift\nexec \"$@\"\n");
    // With PEER_DIR set it answers the server's settings as a cluster whose
    // files are there and counts the reloads; without, it knows none.
    WriteScript(mDir.Path("bin/pg_ctlcluster"), "echo \"$*\" >>\"" + mDir.Path("pg_ctlcluster.calls") + "\"\n");
    WriteScript(mDir.Path("bin/psql"),
                "case \"$*\" in\n"
                "  *'SHOW hba_file'*) [ -z \"$PEER_DIR\" ] || echo \"$PEER_DIR/pg_hba.conf\"; exit 0 ;;\n"
                "  *'SHOW ident_file'*) [ -z \"$PEER_DIR\" ] || echo \"$PEER_DIR/pg_ident.conf\"; exit 0 ;;\n"
                "  *'SHOW unix_socket_directories'*) [ -z \"$PEER_DIR\" ] || echo '/run/postgresql, /tmp'; exit 0 ;;\n"
                "  *'SHOW config_file'*) [ -z \"$PEER_DIR\" ] || echo \"$PEER_DIR/postgresql.conf\"; exit 0 ;;\n"
                "  *pg_reload_conf*) echo reload >>\"$PEER_DIR/reloads\"; exit 0 ;;\n"
                "esac\n"
                "printf '%s\\n' \"$@\" >\"" +
                    mDir.Path("psql.args") + "\"\ncat >\"" + mDir.Path("psql.stdin") + "\"\nexit ${PSQL_STATUS:-0}\n");
  }
  // The script's exit status over the configuration at path.
  int Run(const std::string& config, int psqlStatus, const std::string& peerDir = "") {
    std::string command = "PEER_DIR='" + peerDir + "' PSQL_STATUS=" + std::to_string(psqlStatus) + " PATH='" +
                          mDir.Path("bin") + "':/usr/bin:/bin " + Script("setup-database.sh") + " '" + config +
                          "' >/dev/null 2>&1";
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Config() { return mDir.Path("etc/vantrel.conf"); }
  // A configuration naming the account and database, and the address unless empty.
  void WriteConfig(const std::string& address) {
    std::ofstream(Config()) << "DatabaseUser=acl\nDatabaseName=acldb\n"
                            << (!address.empty() ? "DatabaseAddress=" + address + "\n" : "");
  }
  void InstallPooler() { WriteScript(mDir.Path("bin/pgbouncer"), "exit 0\n"); }
  // A folder with server files for peer authentication, for PEER_DIR.
  std::string PeerFiles(const std::string& rules) {
    std::string peer = mDir.Path("pg");
    mkdir(peer.c_str(), 0700);
    std::ofstream(peer + "/pg_hba.conf") << rules;
    chmod((peer + "/pg_hba.conf").c_str(), 0640);
    std::ofstream(peer + "/pg_ident.conf") << "# MAPNAME SYSTEM-USERNAME PG-USERNAME\n";
    return peer;
  }

  class TempDir mDir;
};

TEST_F(SetupDatabase, PasswordReachesPsqlOnlyThroughItsInputAndTheConfigurationEndsPrivate) {
  const std::string password = "s3cret'pw\\x \"y\"";
  std::ofstream(Config()) << "DatabaseUser=acl\nDatabasePassword=" << password << "\n";
  chmod(Config().c_str(), 0644);
  ASSERT_EQ(0, Run(Config(), 0));
  for (const char* recorded : {"psql.args", "runuser.args"}) {
    std::string arguments = ReadFile(mDir.Path(recorded));
    EXPECT_NE(std::string::npos, arguments.find("ON_ERROR_STOP=1")) << recorded;
    EXPECT_EQ(std::string::npos, arguments.find("s3cret")) << recorded << ": " << arguments;
  }
  EXPECT_EQ(0u, ReadFile(mDir.Path("psql.stdin")).find("\\set password 's3cret''pw\\\\x \"y\"'\n"));
  ExpectPrivate(Config());
  EXPECT_EQ(0, Leftovers(mDir.Path("etc")));
  cpConfig read(Config());
  EXPECT_EQ(password, read.GetConfigValue("DatabasePassword", ""));
  EXPECT_STREQ("127.0.0.1:5433", read.GetConfigValue("DatabaseAddress", ""));
  EXPECT_STREQ("acl", read.GetConfigValue("DatabaseUser", ""));
}

// A run that fails leaves no temporary copy behind, and an existing
// configuration is private all the same.
TEST_F(SetupDatabase, FailedRunLeavesNoCopyAndNoReadableConfiguration) {
  const struct {
    const char* label;
    bool configIsFolder;  // the rename over it must fail
    int psqlStatus;
  } cases[] = {{"psql fails", false, 3}, {"configuration cannot be replaced", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(Config());
    if (c.configIsFolder) {
      mkdir(Config().c_str(), 0700);
      std::ofstream(Config() + "/keep") << "x";
    } else {
      std::ofstream(Config()) << "DatabasePassword=kept\n";
      chmod(Config().c_str(), 0644);
    }
    EXPECT_NE(0, Run(Config(), c.psqlStatus));
    EXPECT_EQ(0, Leftovers(mDir.Path("etc")));
    if (!c.configIsFolder) {
      ExpectPrivate(Config());
      EXPECT_EQ("DatabasePassword=kept\n", ReadFile(Config()));
    }
  }
}

// With the server's files at hand, the web account, root and the pooler's
// account log in as the database account by peer authentication over the
// socket, by a line ahead of every other rule; a second run adds nothing.
// Without a pooler, a local address the script wrote before (the pooler's
// among them) becomes the socket, an address chosen by hand stays.
TEST_F(SetupDatabase, LocalLoginsUsePeerAuthenticationOverTheSocket) {
  const std::string rules =
      "# comment\n\nlocal all postgres peer\nlocal all all peer\nhost all all 127.0.0.1/32 scram-sha-256\n";
  std::string peer = PeerFiles(rules);
  const std::string pool = mDir.Path("etc/pool:6432");
  const struct {
    std::string address;   // DatabaseAddress before, "" for none
    std::string expected;  // after
  } cases[] = {{"", "/run/postgresql:5433"},
               {"127.0.0.1:5433", "/run/postgresql:5433"},
               {pool, "/run/postgresql:5433"},
               {"db.example.net:5432", "db.example.net:5432"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    WriteConfig(c.address);
    ASSERT_EQ(0, Run(Config(), 0, peer));
    if (c.address.empty()) { ASSERT_EQ(0, Run(Config(), 0, peer)) << "a second run"; }
    cpConfig read(Config());
    EXPECT_EQ(c.expected, read.GetConfigValue("DatabaseAddress", ""));
    EXPECT_EQ(36u, strlen(read.GetConfigValue("DatabasePassword", ""))) << "the password still guards TCP";
  }
  EXPECT_EQ("# comment\n\nlocal \"acldb\" \"acl\" peer map=vantrel-local\n" + rules.substr(11), ReadFile(peer + "/pg_hba.conf"));
  EXPECT_EQ(
      "# MAPNAME SYSTEM-USERNAME PG-USERNAME\nvantrel-local webservd \"acl\"\nvantrel-local root \"acl\"\n"
      "vantrel-local postgres \"acl\"\n",
      ReadFile(peer + "/pg_ident.conf"));
  struct stat info;
  ASSERT_EQ(0, stat((peer + "/pg_hba.conf").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
  EXPECT_EQ("reload\n", ReadFile(peer + "/reloads").substr(0, 7));
  EXPECT_FALSE(std::filesystem::exists(mDir.Path("etc/pgbouncer.ini")));
}

// The server is started with the allocator's huge-page setting from the
// environment file beside its configuration: once, with one restart so that
// the running server takes it; a setting of the administrator's stays, and a
// cluster without that file is left alone.
TEST_F(SetupDatabase, ServerAllocatorAsksForHugePagesOnce) {
  const std::string tunable = "GLIBC_TUNABLES = 'glibc.malloc.hugetlb=1'\n";
  const std::string comment = "# environment variables for postgres processes\n";
  const struct {
    const char* label;
    const char* before;  // the environment file, nullptr for none (and none after)
    std::string after;
    const char* calls;  // of pg_ctlcluster, over two runs
  } cases[] = {{"first run", comment.c_str(), comment + tunable, "15 main restart\n"},
               {"administrator's own", "GLIBC_TUNABLES = 'glibc.malloc.arena_max=2'\n",
                "GLIBC_TUNABLES = 'glibc.malloc.arena_max=2'\n", ""},
               {"no environment file", nullptr, "", ""}};
  std::string peer = PeerFiles("local all all peer\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(peer + "/environment");
    std::filesystem::remove(mDir.Path("pg_ctlcluster.calls"));
    if (c.before != nullptr) std::ofstream(peer + "/environment") << c.before;
    WriteConfig("");
    ASSERT_EQ(0, Run(Config(), 0, peer));
    ASSERT_EQ(0, Run(Config(), 0, peer)) << "a second run";
    EXPECT_EQ(c.after, ReadFile(peer + "/environment"));
    EXPECT_EQ(c.calls, ReadFile(mDir.Path("pg_ctlcluster.calls")));
  }
}

// With PgBouncer installed, the program's local address is the pooler's
// socket, in a folder only root, the pooler's account and the web account's
// group enter; the pooler listens on nothing else and logs in to the server
// on its socket. An address chosen by hand stays, and no pooler is set up.
TEST_F(SetupDatabase, LocalConnectionsGoThroughThePooler) {
  const struct group* web = getgrnam("webservd");
  const struct passwd* postgres = getpwnam("postgres");
  if (geteuid() != 0 || web == nullptr || postgres == nullptr)
    GTEST_SKIP() << "needs root, the webservd account and PostgreSQL's postgres account";
  std::string peer = PeerFiles("local all all peer\n");
  InstallPooler();
  const std::string pool = mDir.Path("etc/pool");
  const struct {
    std::string address;   // DatabaseAddress before, "" for none
    std::string expected;  // after
  } cases[] = {{"", pool + ":6432"},
               {"db.example.net:5432", "db.example.net:5432"},
               {"/run/postgresql:5433", pool + ":6432"},
               {pool + ":6432", pool + ":6432"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    WriteConfig(c.address);
    ASSERT_EQ(0, Run(Config(), 0, peer));
    EXPECT_EQ(c.expected, cpConfig(Config()).GetConfigValue("DatabaseAddress", ""));
    EXPECT_EQ(c.expected == pool + ":6432", std::filesystem::exists(mDir.Path("etc/pgbouncer.ini")))
        << "settings only for a pooler in use";
  }
  struct stat info;
  ASSERT_EQ(0, stat(pool.c_str(), &info));
  EXPECT_EQ(postgres->pw_uid, info.st_uid);
  EXPECT_EQ(web->gr_gid, info.st_gid);
  EXPECT_EQ(0750u, info.st_mode & 07777);
  std::string settings = ReadFile(mDir.Path("etc/pgbouncer.ini"));
  const std::string lines[] = {"acldb = host=/run/postgresql port=5433 dbname=acldb user=acl\n", "listen_addr =\n",
                               "unix_socket_dir = " + pool + "\n", "pool_mode = session\n"};
  for (const std::string& line : lines)
    EXPECT_NE(std::string::npos, settings.find(line)) << line << " in\n" << settings;
  EXPECT_EQ("\"acl\" \"\"\n", ReadFile(mDir.Path("etc/pgbouncer.users")));
}

// setup-transfer-account.sh with stand-ins for the account tools and for the
// installation of the forced command: the transfer home as it leaves it.
TEST(SetupTransferAccount, HomeIsSharedWithTheWebGroupAndNobodyElse) {
  const struct passwd* transfer = getpwnam("aclfile");
  const struct group* web = getgrnam("webservd");
  if (geteuid() != 0 || transfer == nullptr || web == nullptr)
    GTEST_SKIP() << "needs root and the accounts of tools/setup-accounts.sh";
  class TempDir dir("vantrel-transfer");
  mkdir(dir.Path("bin").c_str(), 0700);
  mkdir(dir.Path("sshd").c_str(), 0700);
  std::string home = dir.Path("home");
  WriteScript(dir.Path("bin/getent"), "echo 'aclfile:x:1:1::" + home + ":/bin/sh'\n");
  for (const char* tool : {"usermod", "chpasswd", "install"})
    WriteScript(dir.Path(std::string("bin/") + tool), "cat >/dev/null\n");
  std::string config = dir.Path("vantrel.conf");
  std::string command = "PATH='" + dir.Path("bin") + "':\"$PATH\" " + Script("setup-transfer-account.sh") + " '" +
                        config + "' '" + dir.Path("sshd") + "' >/dev/null 2>&1 </dev/null";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run");
    ASSERT_EQ(0, system(command.c_str()));
    struct stat info;
    ASSERT_EQ(0, lstat(home.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(transfer->pw_uid, info.st_uid);
    EXPECT_EQ(web->gr_gid, info.st_gid);
    EXPECT_EQ(02770u, info.st_mode & 07777);
    if (run == 0) chmod(home.c_str(), 0777);
  }
  // A link in the home's place is refused and not followed.
  std::string elsewhere = dir.Path("elsewhere");
  mkdir(elsewhere.c_str(), 0700);
  std::filesystem::remove_all(home);
  ASSERT_EQ(0, symlink(elsewhere.c_str(), home.c_str()));
  EXPECT_NE(0, system(command.c_str()));
  struct stat info;
  ASSERT_EQ(0, stat(elsewhere.c_str(), &info));
  EXPECT_EQ(0u, info.st_uid);
  EXPECT_EQ(0700u, info.st_mode & 07777);
}

// The agent is switched off only when the configuration does not say and the
// web account has no key whose passphrase the login page could ask for.
TEST(SetupSshAgent, SwitchedOffOnlyForAWebAccountWithoutAKey) {
  const struct {
    const char* what;
    const char* before;  // configuration text
    const char* key;     // file in the account's .ssh, or null
    const char* after;   // daemon-sshagent line expected, or "" for none
  } cases[] = {
      {"no key, no setting", "Other=1\n", nullptr, "daemon-sshagent=false"},
      {"a key", "Other=1\n", "id_ed25519", ""},
      {"a setting is kept", "Other=1\ndaemon-sshagent = true\n", nullptr, "daemon-sshagent = true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    class TempDir dir("vantrel-agent");
    mkdir(dir.Path("bin").c_str(), 0700);
    std::string home = dir.Path("home");
    mkdir(home.c_str(), 0700);
    mkdir((home + "/.ssh").c_str(), 0700);
    if (c.key != nullptr) std::ofstream(home + "/.ssh/" + c.key) << "key\n";
    WriteScript(dir.Path("bin/getent"), "echo 'webservd:x:1:1::" + home + ":/bin/sh'\n");
    std::string config = dir.Path("vantrel.conf");
    std::ofstream(config) << c.before;
    std::string command = "PATH='" + dir.Path("bin") + "':\"$PATH\" " + Script("setup-ssh-agent.sh") + " '" +
                          config + "' >/dev/null 2>&1 </dev/null";
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(0, system(command.c_str()));
      std::string text = ReadFile(config);
      size_t line = text.find("daemon-sshagent");
      EXPECT_EQ(c.after, line == std::string::npos ? "" : text.substr(line, text.find('\n', line) - line)) << text;
      EXPECT_EQ(line, text.rfind("daemon-sshagent")) << "one line: " << text;
      EXPECT_NE(std::string::npos, text.find("Other=1\n")) << "other settings stay: " << text;
    }
  }
}

// The graphical view is on in a new installation; an administrator's own
// setting stays as it is, whatever it says.
TEST(SetupGraphicalView, SwitchedOnUnlessTheAdministratorChose) {
  const struct {
    const char* what;
    const char* before;
    const char* after;
  } cases[] = {
      {"no setting", "Other=1\n", "daemon-graphical=true"},
      {"switched off is kept", "Other=1\nDaemon-Graphical = false\n", "Daemon-Graphical = false"},
      {"switched on is kept", "daemon-graphical=yes\nOther=1\n", "daemon-graphical=yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    class TempDir dir("vantrel-graphical");
    std::string config = dir.Path("vantrel.conf");
    std::ofstream(config) << c.before;
    std::string command = Script("setup-graphical-view.sh") + " '" + config + "' >/dev/null 2>&1 </dev/null";
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(0, system(command.c_str()));
      std::string text = ReadFile(config);
      EXPECT_NE(std::string::npos, text.find(std::string(c.after) + "\n")) << text;
      EXPECT_EQ(text.find("aemon-"), text.rfind("aemon-")) << "one line: " << text;
      EXPECT_NE(std::string::npos, text.find("Other=1\n")) << "other settings stay: " << text;
    }
    EXPECT_EQ(0, Leftovers(dir.Path("")));
  }
}

// The installation's program log: a file in its log folder that both the
// daemon (root) and the web account write, rotated; a choice the
// administrator made is kept, and a link in its place is refused.
TEST(SetupProgramLog, BothAccountsWriteTheRotatedLogUnlessTheAdministratorChose) {
  struct passwd* web = getpwnam("webservd");
  if (geteuid() != 0 || web == nullptr) GTEST_SKIP() << "needs root and the webservd account";
  const struct {
    const char* what;
    const char* before;
    bool ours;  // the script's own log1 is written
  } cases[] = {
      {"no setting", "Other=1\n", true},
      {"the administrator's output is kept", "Other=1\nlog1=type=syslog, level=err\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    class TempDir base("vantrel-log");
    const std::string config = base.Path("vantrel.conf"), log = base.Path("log/vantrel.log");
    std::ofstream(config) << c.before;
    const std::string command =
        Script("setup-program-log.sh") + " '" + config + "' '" + base.Dir() + "' >/dev/null 2>&1 </dev/null";
    for (int run = 0; run < 2; ++run) ASSERT_EQ(0, system(command.c_str()));
    const std::string text = ReadFile(config);
    EXPECT_NE(std::string::npos, text.find("Other=1\n")) << text;
    EXPECT_EQ(text.find("log1="), text.rfind("log1=")) << "one line: " << text;
    const std::string ours = "log1=type=file, name=" + log + ", level=info, rotatesize=10485760, rotate=5\n";
    EXPECT_EQ(c.ours, text.find(ours) != std::string::npos) << text;
    struct stat info;
    ASSERT_EQ(0, lstat(log.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, web->pw_uid);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    ASSERT_EQ(0, lstat(base.Path("log").c_str(), &info));
    EXPECT_EQ(info.st_uid, web->pw_uid);
    EXPECT_EQ(info.st_mode & 0777, 0750u);
    if (!c.ours) continue;

    // The configured output, as the program reads it, takes lines from root
    // and from a process of the web account.
    cpConfig read;
    ASSERT_TRUE(read.ReadConfigFileString(text));
    const std::string spec = read.GetConfigValue("log1", "");
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(web->pw_gid) != 0 || setuid(web->pw_uid) != 0) _exit(2);
      cpLogAddLogOutput(spec);
      cpLog(4, "a line of the web account");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(0, status);
    const pid_t rootChild = fork();
    if (rootChild == 0) {
      cpLogAddLogOutput(spec);
      cpLog(4, "a line of root");
      _exit(0);
    }
    ASSERT_EQ(rootChild, waitpid(rootChild, &status, 0));
    const std::string lines = ReadFile(log);
    EXPECT_NE(std::string::npos, lines.find("a line of the web account")) << lines;
    EXPECT_NE(std::string::npos, lines.find("a line of root")) << lines;
  }

  // A link planted as the log is refused, never followed.
  class TempDir base("vantrel-log");
  const std::string config = base.Path("vantrel.conf");
  std::ofstream(config) << "Other=1\n";
  ASSERT_EQ(0, mkdir(base.Path("log").c_str(), 0750));
  ASSERT_EQ(0, symlink("/etc/passwd", base.Path("log/vantrel.log").c_str()));
  const std::string command =
      Script("setup-program-log.sh") + " '" + config + "' '" + base.Dir() + "' >/dev/null 2>&1 </dev/null";
  EXPECT_NE(0, system(command.c_str()));
  EXPECT_EQ(std::string::npos, ReadFile(config).find("log1=")) << "nothing configured";
}

}  // namespace
