/*
 * Prompts for a line and reads it while signals are merely recorded, so that the terminal settings
 * are put back before a signal takes effect. Each pass of the loop in readpassphrase opens the
 * terminal, installs the handlers, silences echo and reads, then undoes those steps in reverse
 * order. The recorded signal is then sent to the process itself, and a stop signal leads to
 * another pass.
 */
#include "base/cpReadPassphrase.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace {

const int kCaught[] = {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};
constexpr size_t kCaughtCount = sizeof(kCaught) / sizeof(kCaught[0]);

// Written by the handler and read by ordinary code. Zero means no signal; a later signal replaces
// an earlier one, so just the last is sent on.
volatile sig_atomic_t gCaughtSignal = 0;

void RecordSignal(int signal) { gCaughtSignal = signal; }

struct Terminal {
  int input = -1;
  int output = -1;
  bool opened = false;
  bool changed = false;
  termios saved;
};

bool OpenTerminal(Terminal& terminal, int flags) {
  // -1 also covers a failed open: both cases fall back to standard input and standard error.
  // RPP_STDIN together with RPP_REQUIRE_TTY therefore fails with ENOTTY.
  int tty = (flags & RPP_STDIN) ? -1 : open("/dev/tty", O_RDWR);
  if (tty >= 0) {
    terminal.input = terminal.output = tty;
    terminal.opened = true;
    return true;
  }
  if (flags & RPP_REQUIRE_TTY) {
    errno = ENOTTY;
    return false;
  }
  terminal.input = STDIN_FILENO;
  terminal.output = STDERR_FILENO;
  return true;
}

// True when echo was switched off.
bool SilenceEcho(Terminal& terminal, int flags) {
  // Fails when the input is a pipe or a file; reading then goes on with no settings to restore.
  if (tcgetattr(terminal.input, &terminal.saved) != 0) return false;
  if (flags & RPP_ECHO_ON) return false;
  termios quiet = terminal.saved;
  quiet.c_lflag &= ~(ECHO | ECHONL);
  // TCSANOW, not TCSAFLUSH: a line typed (or pasted) ahead is the next
  // answer, and flushing it would lose it.
  terminal.changed = tcsetattr(terminal.input, TCSANOW, &quiet) == 0;
  return terminal.changed;
}

char Fold(char c, int flags) {
  if (flags & RPP_SEVENBIT) c &= 0x7f;
  unsigned char byte = static_cast<unsigned char>(c);
  if (isalpha(byte)) {
    if (flags & RPP_FORCELOWER) c = static_cast<char>(tolower(byte));
    // Converts the original byte again, so upper case wins when both case flags are given.
    if (flags & RPP_FORCEUPPER) c = static_cast<char>(toupper(byte));
  }
  return c;
}

// Reads to the end of the line; false when the last read failed.
bool ReadLine(int input, char* buffer, size_t size, int flags) {
  size_t stored = 0;
  char c;
  ssize_t got;
  while ((got = read(input, &c, 1)) == 1 && c != '\n' && c != '\r') {
    if (stored < size - 1) buffer[stored++] = Fold(c, flags);
  }
  buffer[stored] = '\0';
  // End of input gives 0 and counts as success, so an empty buffer can mean an empty line or no
  // input at all.
  return got >= 0;
}

}  // namespace

char* readpassphrase(const char* prompt, char* buffer, size_t size, int flags) {
  if (size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  for (;;) {
    Terminal terminal;
    if (!OpenTerminal(terminal, flags)) return nullptr;
    gCaughtSignal = 0;
    struct sigaction record, saved[kCaughtCount];
    memset(&record, 0, sizeof(record));
    // sa_flags stays zero, without SA_RESTART, so a signal makes a waiting read fail with EINTR
    // instead of resuming.
    record.sa_handler = RecordSignal;
    sigemptyset(&record.sa_mask);
    for (size_t i = 0; i < kCaughtCount; ++i) sigaction(kCaught[i], &record, &saved[i]);

    bool silent = SilenceEcho(terminal, flags);
    if (!(flags & RPP_STDIN) && prompt) {
      ssize_t ignored = write(terminal.output, prompt, strlen(prompt));
      (void)ignored;
    }
    bool readOk = ReadLine(terminal.input, buffer, size, flags);
    // Saved here because the restoring calls below may change errno.
    int readErrno = errno;
    if (silent) {
      ssize_t ignored = write(terminal.output, "\n", 1);
      (void)ignored;
    }
    if (terminal.changed) {
      while (tcsetattr(terminal.input, TCSANOW, &terminal.saved) != 0 && errno == EINTR) {
      }
    }
    for (size_t i = 0; i < kCaughtCount; ++i) sigaction(kCaught[i], &saved[i], nullptr);
    if (terminal.opened) close(terminal.input);

    int caught = gCaughtSignal;
    if (caught) {
      // Must follow the restoring of the handlers, or RecordSignal would merely catch it again.
      kill(getpid(), caught);
      if (caught == SIGTSTP || caught == SIGTTIN || caught == SIGTTOU) continue;
    }
    errno = readErrno;
    return readOk ? buffer : nullptr;
  }
}
