/*
 * Tests scp at three levels: whole copies through a running sshd, the functions that quote remote
 * paths and check received names, and the receiving side fed with handwritten protocol records.
 * The server runs on the same machine, so ScpTest can read the "remote" files straight from disk.
 * Calls to scpmain happen in child processes, because they need standard descriptors of their own
 * and end in an exit status.
 */
#include "ssh/scp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SshSessionSupport.h"
#include "SshdServer.h"
#include "ssh/modssh.h"

namespace {

using ssh_test::SshdServer;
using ssh_test::SshdSuite;

std::string ReadBinary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBinary(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string MakeDir(const char* prefix) {
  std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
  // mkdtemp fills in the X characters in place and returns a pointer into templ, which is copied
  // into the returned string before templ is destroyed.
  return mkdtemp(&templ[0]);
}

// scp with its options in a child of its own, standard descriptors on /dev/null.
int RunScpMain(std::vector<std::string> args) {
  return ssh_test::RunInChild([&] {
    int devnull = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(devnull, fd);
    // The pointers refer to the strings in args, so args must stay unchanged during the call. The
    // closing null is not part of the count passed to scpmain.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    ssh::gPassPhrase = ssh::xstrdup(SshdServer::kPassword);
    return ssh::scpmain(static_cast<int>(args.size()), argv.data());
  });
}

class ScpTest : public SshdSuite {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    // A skip in the base class returns only from the base SetUp, so it has to be checked here
    // before directories are made.
    if (IsSkipped()) return;
    mRemote = MakeDir("vantrel-scp-remote");
    // mkdtemp creates the directory for the calling account alone. The server works as the test
    // user, who could not write there without owning it.
    ssh_test::RunCommand({"chown", SshdServer::kUser, mRemote});
    mLocal = MakeDir("vantrel-scp-local");
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp; the empty name then tells that there is nothing to
    // remove.
    if (!mRemote.empty()) ssh_test::RunCommand({"rm", "-rf", mRemote, mLocal});
  }
  std::string Remote(const std::string& path) const {
    return std::string(SshdServer::kUser) + "@127.0.0.1:" + mRemote + "/" + path;
  }
  std::string mRemote;
  std::string mLocal;
};

TEST_F(ScpTest, OneFileGoesToTheServerAndComesBack) {
  std::string content;
  // Since 13 is odd, the low byte runs through all 256 values before it repeats, so zeros,
  // newlines and high bytes are part of the content.
  for (int i = 0; i < 100000; i++) content += static_cast<char>(i * 13);
  WriteBinary(mLocal + "/sent", content);
  EXPECT_TRUE(ssh::runscp((mLocal + "/sent").c_str(), Remote("stored").c_str(), SshdServer::kPassword).IsOk());
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 100000 bytes.
  EXPECT_TRUE(ReadBinary(mRemote + "/stored") == content);
  EXPECT_TRUE(ssh::runscp(Remote("stored").c_str(), (mLocal + "/back").c_str(), SshdServer::kPassword).IsOk());
  EXPECT_TRUE(ReadBinary(mLocal + "/back") == content);
}

TEST_F(ScpTest, ATreeWithTimesAndModesGoesBothWays) {
  ssh_test::RunCommand({"mkdir", "-p", mLocal + "/tree/sub"});
  WriteBinary(mLocal + "/tree/a", "alpha\n");
  WriteBinary(mLocal + "/tree/sub/b", "beta\n");
  // A mode and a time that a plain new file would not get by itself, so finding them at the end
  // shows that -p carried them both ways.
  chmod((mLocal + "/tree/sub/b").c_str(), 0640);
  ssh_test::RunCommand({"touch", "-d", "2020-01-02 03:04:05", mLocal + "/tree/sub/b"});
  EXPECT_EQ(0, RunScpMain({"scp", "-r", "-p", mLocal + "/tree", Remote("")}));
  EXPECT_EQ("beta\n", ReadBinary(mRemote + "/tree/sub/b"));
  // With the target directory already present, the tree arrives below it as back/tree.
  mkdir((mLocal + "/back").c_str(), 0755);
  EXPECT_EQ(0, RunScpMain({"scp", "-r", "-p", Remote("tree"), mLocal + "/back"}));
  EXPECT_EQ("alpha\n", ReadBinary(mLocal + "/back/tree/a"));
  EXPECT_EQ("beta\n", ReadBinary(mLocal + "/back/tree/sub/b"));
  struct stat st;
  ASSERT_EQ(0, stat((mLocal + "/back/tree/sub/b").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  struct stat original;
  stat((mLocal + "/tree/sub/b").c_str(), &original);
  // The time is compared with the source file and not with a constant, because touch reads the
  // date in the local time zone.
  EXPECT_EQ(original.st_mtime, st.st_mtime);
}

TEST_F(ScpTest, AFailingCopyOrARefusedUserNameFailsWithScpsStatus) {
  EXPECT_EQ("scp exited with error status 1",
            ssh::runscp(Remote("missing").c_str(), (mLocal + "/x").c_str(), SshdServer::kPassword).Message());
  for (const char* user : {"bad user", "o'brien"}) {
    std::string target = std::string(user) + "@127.0.0.1:" + mRemote + "/x";
    ssh_test::StderrCapture capture;
    // okname is asked directly first; the copy below must then fail because of the same name.
    EXPECT_EQ(0, ssh::okname(user));
    EXPECT_EQ(std::string(user) + ": invalid user name\n", capture.Text());
    WriteBinary(mLocal + "/f", "x");
    EXPECT_EQ("scp exited with error status 1",
              ssh::runscp((mLocal + "/f").c_str(), target.c_str(), SshdServer::kPassword).Message());
  }
  EXPECT_EQ(1, ssh::okname("vantrel-test_1.x"));
}

// Nothing listens on 127.0.0.2: a source there is never copied, and the copy
// of several sources must not end as a success, wherever that source stands.
TEST_F(ScpTest, ASourceThatCouldNotBeReachedFailsACopyOfSeveral) {
  WriteBinary(mRemote + "/b", "bee\n");
  const std::string unreachable = std::string(SshdServer::kUser) + "@127.0.0.2:" + mRemote + "/b";
  const std::vector<std::string> orders[] = {{unreachable, Remote("b")}, {Remote("b"), unreachable}};
  for (const std::vector<std::string>& sources : orders) {
    SCOPED_TRACE(sources[0]);
    // Removes the result of the previous order, so the check below can only pass on a file copied
    // in this round.
    unlink((mLocal + "/b").c_str());
    EXPECT_EQ(1, RunScpMain({"scp", sources[0], sources[1], mLocal}));
    EXPECT_EQ("bee\n", ReadBinary(mLocal + "/b")) << "the source that answers is still copied";
  }
}

TEST_F(ScpTest, RemotePathsReachTheRemoteScpAsOneLiteralName) {
  // Left open to a shell, the space would split the name, the semicolon would end the command and
  // the $( ) would start another one. The single quote would also break out of simple quoting.
  const std::string name = "a b;touch pwned;$(touch pwned2)'q";
  WriteBinary(mLocal + "/f", "literal\n");
  EXPECT_TRUE(ssh::runscp((mLocal + "/f").c_str(), Remote(name).c_str(), SshdServer::kPassword).IsOk());
  EXPECT_EQ("literal\n", ReadBinary(mRemote + "/" + name));
  EXPECT_TRUE(ssh::runscp(Remote(name).c_str(), (mLocal + "/g").c_str(), SshdServer::kPassword).IsOk());
  EXPECT_EQ("literal\n", ReadBinary(mLocal + "/g"));
  EXPECT_NE(0, access((mRemote + "/pwned").c_str(), F_OK));
  EXPECT_NE(0, access("/nonexistent/pwned2", F_OK));
}

// A copy between two remote places runs the ssh program with the source's
// user and host. A source it refuses is not copied, so the copy fails; a
// host that the program would read as an option is refused before it runs.
TEST(ScpRemoteToRemote, ARefusedSourceFailsTheCopyAndNoHostIsReadAsAnOption) {
  std::string dir = MakeDir("vantrel-scp-r2r");
  // The open descriptor is the way back for fchdir. The change of directory matters because "touch
  // pwned" uses a relative name, so a command run by mistake would leave its file in dir, where
  // the loop looks.
  int saved = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(0, chdir(dir.c_str()));
  const char* const sources[] = {"bad user@127.0.0.1:f", "x@-oProxyCommand=touch pwned:f",
                                 "[-oProxyCommand=touch pwned]:f"};
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    EXPECT_EQ(1, RunScpMain({"scp", "-S", "/usr/bin/ssh", source, "127.0.0.2:g"}));
    EXPECT_NE(0, access((dir + "/pwned").c_str(), F_OK)) << "the ssh program ran a command named in a host";
    unlink((dir + "/pwned").c_str());
  }
  EXPECT_EQ(0, fchdir(saved));
  close(saved);
  ssh_test::RunCommand({"rm", "-rf", dir});
}

// A single quote inside the path closes the quoted part, adds an escaped quote and opens a new
// part: it's becomes 'it'\''s'. For a path starting with a tilde, the quoted part begins at the
// first slash.
TEST(ScpQuoting, TheRemoteCommandQuotesThePathButLeavesAHomePrefixOpen) {
  struct Case {
    const char* path;
    const char* command;
  } cases[] = {
      {"/tmp/a b", "scp -t '/tmp/a b'"},
      {"x;rm -rf y", "scp -t 'x;rm -rf y'"},
      {"it's", "scp -t 'it'\\''s'"},
      {".", "scp -t '.'"},
      {"~", "scp -t ~"},
      {"~/d $(x)", "scp -t ~'/d $(x)'"},
      {"~user/f", "scp -t ~user'/f'"},
  };
  for (const Case& c : cases) {
    char* command = ssh::remote_scp_command("scp -t", c.path);
    EXPECT_STREQ(c.command, command);
    ssh::xfree(command);
  }
}

TEST(ScpSinkNames, OnlyOneComponentAndForANamedCopyOnlyTheNameAskedFor) {
  struct Case {
    const char* name;
    const char* expected;
    int ok;
  } cases[] = {
      {"f", nullptr, 1},   {".", nullptr, 0},      {"", nullptr, 0},     {"..", nullptr, 0},
      {"a/b", nullptr, 0}, {"f", "f", 1},          {"g", "f", 0},        {"f.log", "*.log", 1},
      {".bashrc", "f", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ok, ssh::sink_name_ok(c.name, c.expected)) << c.name;
}

// The receiving side (-t) on a socket pair: what it answers to records.
struct SinkRun {
  std::string answer;
  // The exit code of the child, or -1 if it did not exit normally, for example after a signal.
  int status;
};

// Forks a child that runs scpmain with both standard input and output on one end of a socket pair.
// The records are written in one go before the answer is read, so they have to be short enough for
// the socket's buffer.
SinkRun RunSink(const std::string& target, const std::string& records, const char* flags = "-t") {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    char* argv[] = {ssh::xstrdup("scp"), ssh::xstrdup(flags), ssh::xstrdup(target.c_str()), nullptr};
    _exit(ssh::scpmain(3, argv));
  }
  // The child must hold the only copy of its end; otherwise its exit would not give the reader
  // below an end of input.
  close(pair[1]);
  ssh_test::WriteAll(pair[0], records);
  // Closes the writing direction only: the child sees the end of the records while its answers can
  // still be read.
  shutdown(pair[0], SHUT_WR);
  std::string answer = ssh_test::ReadSome(pair[0], 1 << 20);
  close(pair[0]);
  int status;
  waitpid(child, &status, 0);
  return {answer, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ScpSink, BadRecordsAndNamesEndTheCopyWithAnErrorToThePeer) {
  std::string dir = MakeDir("vantrel-scp-sink");
  // mkdtemp leaves mode 0700, the same mode the first record asks for on ".". Starting from 0755
  // lets the check after the loop notice if that record was applied.
  chmod(dir.c_str(), 0755);
  struct Case {
    const char* records;
    const char* flags;
    const char* error;
  } cases[] = {
      {"D0700 0 .\n", "-rt", "error: unexpected filename: ."},
      {"C0644 1 \nx", "-t", "error: unexpected filename: "},
      {"C0644 1 ../x\nx", "-t", "error: unexpected filename: ../x"},
      {"C0644 1 a/b\nx", "-t", "error: unexpected filename: a/b"},
      {"\n", "-t", "protocol error: unexpected <newline>"},
      {"C07x4 1 f\n", "-t", "protocol error: bad mode"},
      {"C0644x1 f\n", "-t", "protocol error: mode not delimited"},
      {"C0644 12x f\n", "-t", "protocol error: size not delimited"},
      {"C0644 9223372036854775808 f\n", "-t", "protocol error: size out of range"},
      {"T1 0 2\n", "-t", "protocol error: atime.sec not delimited"},
      {"T1 0\n", "-t", "protocol error: mtime.usec not delimited"},
      {"D0755 0 d\n", "-t", "protocol error: received directory without -r"},
      {"Xwhat\n", "-t", "Xwhat"},
  };
  for (const Case& c : cases) {
    SinkRun run = RunSink(dir, c.records, c.flags);
    // The zero is the receiver's first acknowledgement and the one marks an error. The length of 7
    // is given because the text starts with a zero byte, where a plain C string would end.
    EXPECT_EQ(std::string("\0\1scp: ", 7) + c.error + "\n", run.answer) << c.records;
    EXPECT_EQ(1, run.status) << c.records;
  }
  struct stat st;
  stat(dir.c_str(), &st);
  EXPECT_EQ(0755u, st.st_mode & 07777);
  ssh_test::RunCommand({"rm", "-rf", dir});
}

TEST(ScpSink, AFileRecordIsStoredAndAcknowledged) {
  std::string dir = MakeDir("vantrel-scp-sink");
  // 16 bytes: 10 for the record line, 5 for the content and the sender's closing zero, which the
  // explicit length keeps.
  SinkRun run = RunSink(dir, std::string("C0444 5 f\nhello\0", 16));
  // One zero each for being ready, for the record and for the stored data.
  EXPECT_EQ(std::string("\0\0\0", 3), run.answer);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("hello", ReadBinary(dir + "/f"));
  struct stat st;
  stat((dir + "/f").c_str(), &st);
  // Clearing 022 takes nothing from 0444, so the stored file must be readable for everyone and
  // writable for no one.
  EXPECT_EQ(0444u & ~022u, st.st_mode & 07777);
  ssh_test::RunCommand({"rm", "-rf", dir});
}

}  // namespace
