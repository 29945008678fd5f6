/*
 * Exercises readpassphrase from outside, because it talks to a terminal or to descriptor 0. Most
 * calls run in a forked child: the parent plays the user, either through the master side of a
 * pseudo-terminal or through a pipe, and judges the text the child sends back. Calls that must
 * fail are made directly, with errno checked afterwards.
 */
#include "base/cpReadPassphrase.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Output of the terminal's other side until text appears or it goes quiet.
std::string ReadUntil(int master, const std::string& text) {
  std::string seen;
  for (;;) {
    pollfd entry = {master, POLLIN, 0};
    // Five seconds of silence ends the wait, so a child that never prompts fails the test instead
    // of hanging it.
    if (poll(&entry, 1, 5000) <= 0) return seen;
    char chunk[256];
    ssize_t got = read(master, chunk, sizeof(chunk));
    // On Linux, reading the master fails once the child's side is closed, so an error counts as
    // the end too.
    if (got <= 0) return seen;
    seen.append(chunk, static_cast<size_t>(got));
    if (!text.empty() && seen.find(text) != std::string::npos) return seen;
  }
}

TEST(readpassphraseTest, ReadsFromTheTerminalWithEchoOff) {
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char buffer[64];
    char* got = readpassphrase("Password:", buffer, sizeof(buffer), RPP_ECHO_OFF);
    printf("[%s]\n", got ? got : "null");
    // _exit does not flush stdio, so the line has to be pushed out first.
    fflush(stdout);
    _exit(0);
  }
  // Typing waits for the prompt, since the terminal would echo anything that arrives while echo is
  // still on.
  std::string prompt = ReadUntil(master, "Password:");
  ASSERT_NE(std::string::npos, prompt.find("Password:"));
  ASSERT_EQ(7, write(master, "secret\n", 7));
  std::string rest = ReadUntil(master, "]");
  // Echoed input would come back as "secret\r\n"; the child's own line holds "secret]", so it
  // cannot be mistaken for an echo.
  EXPECT_EQ(std::string::npos, rest.find("secret\r")) << rest;
  EXPECT_NE(std::string::npos, rest.find("[secret]")) << rest;
  int status;
  waitpid(pid, &status, 0);
  close(master);
}

// Runs readpassphrase on standard input fed from a pipe; answers what it read
// and what the next call finds on the same input.
std::string ReadFromStdin(const std::string& input, size_t size, int flags) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    // While the child held this write end itself, its reads could never reach end of file.
    close(toChild[1]);
    char buffer[64];
    char* first = readpassphrase("unseen", buffer, size, flags | RPP_STDIN);
    // Copied before the second call, which reuses the same buffer.
    std::string answer = std::string(first ? first : "null") + "|";
    char* second = readpassphrase("", buffer, sizeof(buffer), RPP_STDIN);
    answer += second ? second : "null";
    ssize_t ignored = write(fromChild[1], answer.data(), answer.size());
    (void)ignored;
    _exit(0);
  }
  close(toChild[0]);
  // With this copy closed, the read below returns 0 if the child dies without answering.
  close(fromChild[1]);
  ssize_t ignored = write(toChild[1], input.data(), input.size());
  (void)ignored;
  close(toChild[1]);
  char answer[256];
  ssize_t got = read(fromChild[0], answer, sizeof(answer));
  close(fromChild[0]);
  waitpid(pid, nullptr, 0);
  return std::string(answer, got > 0 ? static_cast<size_t>(got) : 0);
}

TEST(readpassphraseTest, StandardInputWithFlags) {
  // SEVENBIT clears the top bit: 0xc1 becomes 0x41 'A' and 0xe2 becomes 0x62 'b'. Size 4 leaves
  // room for "abc" and the terminator, and the unread "def" is dropped with its line, so the next
  // call finds "next". At end of input the answer is an empty text, not null.
  struct Case {
    const char* input;
    size_t size;
    int flags;
    const char* expected;
  } cases[] = {
      {"MiXed\nnext\n", 64, 0, "MiXed|next"},
      {"MiXed\nnext\n", 64, RPP_FORCELOWER, "mixed|next"},
      {"MiXed\nnext\n", 64, RPP_FORCEUPPER, "MIXED|next"},
      {"\xc1\xe2\nnext\n", 64, RPP_SEVENBIT, "Ab|next"},
      {"whole line\nnext\n", 1, 0, "|next"},
      {"abcdef\rnext\n", 4, 0, "abc|next"},
      {"no line end", 64, 0, "no line end|"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ReadFromStdin(c.input, c.size, c.flags)) << c.input;
}

TEST(readpassphraseTest, RefusesZeroSizeAndMissingTerminal) {
  char buffer[8];
  errno = 0;
  EXPECT_EQ(nullptr, readpassphrase("p", buffer, 0, 0));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(nullptr, readpassphrase("p", buffer, sizeof(buffer), RPP_STDIN | RPP_REQUIRE_TTY));
  EXPECT_EQ(ENOTTY, errno);
}

}  // namespace
