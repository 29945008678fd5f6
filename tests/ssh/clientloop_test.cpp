#include "ssh/clientloop.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "SshSessionSupport.h"
#include "SshTestSupport.h"
#include "ssh/buffer.h"
#include "ssh/compat.h"
#include "ssh/runexit.h"
#include "ssh/ttymodes.h"
#include "ssh/xmalloc.h"

namespace {

std::string Take(ssh::Buffer* buffer) {
  std::string text(static_cast<char*>(ssh::buffer_ptr(buffer)), ssh::buffer_len(buffer));
  ssh::buffer_clear(buffer);
  return text;
}

TEST(ClientEscapes, OnlyAnEscapeAtTheStartOfALineIsACommand) {
  struct Case {
    const char* typed;
    const char* sent;
    const char* shown;
    int result;  // -1: the loop stops reading
  } cases[] = {
      {"~.", "", "~.\r\n", -1},
      {"ls\n~.", "ls\n", "~.\r\n", -1},
      {"a~.", "a~.", "", 3},
      {"~~", "~", "", 1},
      {"~x", "~x", "", 2},
      {"x\r~~y", "x\r~y", "", 4},
  };
  for (const Case& c : cases) {
    ssh::client_escape_reset('~');
    ssh::Buffer in, out, err;
    ssh::buffer_init(&in);
    ssh::buffer_init(&out);
    ssh::buffer_init(&err);
    std::string typed = c.typed;
    EXPECT_EQ(c.result, ssh::handle_escapes(&in, &out, &err, typed.data(), static_cast<int>(typed.size()))) << c.typed;
    EXPECT_EQ(c.sent, Take(&in)) << c.typed;
    EXPECT_EQ(c.shown, Take(&err)) << c.typed;
    ssh::buffer_free(&in);
    ssh::buffer_free(&out);
    ssh::buffer_free(&err);
  }
}

// The three buffers of one escape run, freed with their holder.
struct EscapeBuffers {
  EscapeBuffers() {
    ssh::buffer_init(&in);
    ssh::buffer_init(&out);
    ssh::buffer_init(&err);
  }
  ~EscapeBuffers() {
    ssh::buffer_free(&in);
    ssh::buffer_free(&out);
    ssh::buffer_free(&err);
  }
  int Type(const std::string& typed) {
    ssh::client_escape_reset('~');
    return ssh::handle_escapes(&in, &out, &err, typed.data(), static_cast<int>(typed.size()));
  }
  ssh::Buffer in, out, err;
};

TEST(ClientEscapes, TheCommandLineAnswersEachCommandAndRefusesForwardsToOpen) {
  struct Case {
    int protocol2;
    const char* line;  // what the prompt reads: the run's password
    const char* shown;
  } cases[] = {
      {1, "-h", "Commands:\r\n      -L[bind_address:]port:host:hostport    Request local forward\r\n"
                "      -R[bind_address:]port:host:hostport    Request remote forward\r\n"
                "      -KR[bind_address:]port                 Cancel remote forward\r\n"},
      {1, "  -KL 80", "Not supported.\r\n"},
      {1, "x", "Invalid command.\r\n"},
      {1, "KX", "Invalid command.\r\n"},
      {1, "!ls", "Invalid command.\r\n"},
      {1, "KR 8080", ""},  // never requested: nothing is sent
      {1, "KR [::1]:none", "Bad forwarding close port\r\n"},
      {1, "-KR 0", "Bad forwarding close port\r\n"},
      {1, "  ", ""},
      {0, "R 80:localhost:80", "Not supported for SSH protocol version 1.\r\n"},
      {0, "KR 80", "Not supported for SSH protocol version 1.\r\n"},
  };
  int level = ssh::log_level();
  char* password = ssh::gPassPhrase;
  ssh::log_init("ssh", ssh::SYSLOG_LEVEL_INFO);
  for (const Case& c : cases) {
    ssh::compat20 = c.protocol2;
    ssh::gPassPhrase = ssh::xstrdup(c.line);
    EscapeBuffers buffers;
    ssh_test::StderrCapture log;
    EXPECT_EQ(0, buffers.Type("~C")) << c.line;
    EXPECT_EQ(c.shown, log.Text()) << c.line;
    EXPECT_EQ(0u, ssh::buffer_len(&buffers.in)) << c.line;
    ssh::xfree(ssh::gPassPhrase);
  }
  ssh::compat20 = 1;
  ssh::gPassPhrase = ssh::xstrdup("L 8080:localhost:80");
  EXPECT_EQ("attempt to forward", ssh_test::FatalOf([] {
              EscapeBuffers buffers;
              buffers.Type("~C");
            }));
  ssh::xfree(ssh::gPassPhrase);
  ssh::gPassPhrase = password;
  ssh::log_init("ssh", level);
}

// Control-Z stops the process with the terminal back in its own modes;
// output so far is written first, and typed input before the escape stays.
TEST(ClientEscapes, SuspendGivesTheTerminalBackUntilTheProcessContinues) {
  int master, slave;
  ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  int out[2], err[2];
  ASSERT_EQ(0, pipe(out));
  ASSERT_EQ(0, pipe(err));
  pid_t child = fork();
  if (child == 0) {
    // A process group of its own whose parent is in the session: a stop
    // signal is not dropped as for an orphaned group.
    setpgid(0, 0);
    dup2(slave, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    ssh::enter_raw_mode();
    EscapeBuffers buffers;
    ssh::buffer_append(&buffers.out, "output so far", 13);
    int added = buffers.Type("ls\n~\x1a");
    termios tio;
    tcgetattr(0, &tio);
    bool raw = !(tio.c_lflag & ICANON);
    std::string kept(static_cast<char*>(ssh::buffer_ptr(&buffers.in)), ssh::buffer_len(&buffers.in));
    _exit(added == 3 && raw && kept == "ls\n" && ssh::buffer_len(&buffers.out) == 0 ? 0 : 1);
  }
  close(out[1]);
  close(err[1]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(SIGTSTP, WSTOPSIG(status));
  termios tio;
  ASSERT_EQ(0, tcgetattr(master, &tio));
  EXPECT_TRUE(tio.c_lflag & ICANON) << "the modes from before the session while stopped";
  EXPECT_EQ("output so far", ssh_test::ReadSome(out[0], 13));
  EXPECT_EQ("~^Z [suspend ssh]\r\n", ssh_test::ReadSome(err[0], 19));
  kill(child, SIGCONT);
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "raw again, input kept";
  for (int fd : {master, slave, out[0], err[0]}) close(fd);
}

// "&": the process that read the escape ends at once with status 0, and a
// child goes on, sending end of input to the server.
TEST(ClientEscapes, BackgroundLeavesAChildThatEndsTheInput) {
  int report[2];
  ASSERT_EQ(0, pipe(report));
  int status = ssh_test::RunInChild([&] {
    ssh::compat20 = 1;
    EscapeBuffers buffers;
    int result = buffers.Type("~&");
    std::string sent(static_cast<char*>(ssh::buffer_ptr(&buffers.in)), ssh::buffer_len(&buffers.in));
    std::string shown(static_cast<char*>(ssh::buffer_ptr(&buffers.err)), ssh::buffer_len(&buffers.err));
    std::string line = std::to_string(result) + "|" + ssh_test::Hex(ssh_test::Text(sent)) + "|" + shown;
    ssh_test::WriteAll(report[1], line);
    _exit(7);  // only the background child gets here
    return 7;
  });
  close(report[1]);
  EXPECT_EQ(0, status) << "the foreground process ends with 0";
  EXPECT_EQ("-1|04|~& [backgrounded]\n", ssh_test::ReadSome(report[0], 100));
  close(report[0]);
}

TEST(TerminalSpeeds, BaudRatesAndSpeedCodesMapBothWaysWithNineSixHundredForTheRest) {
  struct Case {
    speed_t speed;
    int baud;
  } cases[] = {{B0, 0}, {B300, 300}, {B9600, 9600}, {B38400, 38400}, {B115200, 115200}, {B230400, 230400}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.baud, ssh::baud_from_speed(c.speed));
    EXPECT_EQ(c.speed, ssh::speed_from_baud(c.baud));
  }
  EXPECT_EQ(B9600, ssh::speed_from_baud(12345));
  EXPECT_EQ(9600, ssh::baud_from_speed(static_cast<speed_t>(0777777)));
}

}  // namespace
