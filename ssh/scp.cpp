#include "ssh/scp.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>

#include "base/cpBsdCompat.h"
#include "base/cpGetopt.h"
#include "base/cpVis.h"
#include "ssh/atomicio.h"
#include "ssh/log.h"
#include "ssh/misc.h"
#include "ssh/progressmeter.h"
#include "ssh/runexit.h"
#include "ssh/sshmain.h"
#include "ssh/xmalloc.h"

namespace ssh {

int limit_rate = 0;

namespace {

int remin = -1;
int remout = -1;
int errs = 0;
int pflag = 0;
int iamrecursive = 0;
int targetshouldbedirectory = 0;
int iamremote = 0;
int verbose_mode = 0;
int showprogress = 0;
const char* curfile = nullptr;
const char* ssh_program = "/usr/bin/ssh";
pid_t do_cmd_pid = -1;
char cmd[64];
struct passwd* pwd = nullptr;
off_t statbytes = 0;
FILE* remout_stream = nullptr;

struct CopyBuffer {
  size_t cnt;
  char* buf;
};

int bw_count = 0;
int bw_threshold = 16384;
struct timeval bw_start = {0, 0};

// scp runs in a forked child of the program: ending it must not run the
// program's exit handlers and static destructors a second time.
[[noreturn]] void scp_exit(int status) {
  fflush(nullptr);
  _exit(status);
}

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: scp [-1246BCpqrv] [-c cipher] [-F ssh_config] [-i identity_file]\n"
          "           [-l limit] [-o ssh_option] [-P port] [-S program]\n"
          "           [[user@]host1:]file1 ... [[user@]host2:]file2\n");
  scp_exit(1);
}

[[noreturn]] void lostconn() {
  if (!iamremote) write(STDERR_FILENO, "lost connection\n", 16);
  scp_exit(1);
}

void lostconnsig(int /*signo*/) {
  write(STDERR_FILENO, "sigpipe\n", 8);
  lostconn();
}

void stop_session_child(int signo) {
  if (do_cmd_pid > 1) {
    kill(do_cmd_pid, signo ? signo : SIGTERM);
    waitpid(do_cmd_pid, nullptr, 0);
  }
  scp_exit(1);
}

void send_text(const char* text) { atomicio(vwrite, remout, const_cast<char*>(text), strlen(text)); }

void send_zero() { atomicio(vwrite, remout, const_cast<char*>(""), 1); }

int response() {
  char ch, resp, rbuf[2048];
  if (atomicio(read, remin, &resp, 1) != 1) {
    debug("response: lostconn 1");
    lostconn();
  }
  if (resp == 0) return 0;
  size_t len = 0;
  if (resp != 1 && resp != 2) rbuf[len++] = resp;
  do {
    if (atomicio(read, remin, &ch, 1) != 1) {
      debug("response: lostconn 2");
      lostconn();
    }
    rbuf[len++] = ch;
  } while (len < sizeof(rbuf) - 1 && ch != '\n');
  if (!iamremote) atomicio(vwrite, STDERR_FILENO, rbuf, len);
  debug("response errs");
  ++errs;
  if (resp == 1) return -1;
  scp_exit(1);
}

void verifydir(const char* cp) {
  struct stat stb;
  if (stat(cp, &stb) == 0) {
    if (S_ISDIR(stb.st_mode)) return;
    errno = ENOTDIR;
  }
  run_err("%s: %s", cp, strerror(errno));
  stop_session_child(0);
}

CopyBuffer* allocbuf(CopyBuffer* bp, int fd, int blksize) {
  struct stat stb;
  if (fstat(fd, &stb) < 0) {
    run_err("fstat: %s", strerror(errno));
    return nullptr;
  }
  size_t size = stb.st_blksize == 0 ? static_cast<size_t>(blksize)
                                    : (static_cast<size_t>(stb.st_blksize) + blksize - 1) / blksize * blksize;
  if (bp->cnt >= size) return bp;
  bp->buf = static_cast<char*>(xrealloc(bp->buf, 1, size));
  memset(bp->buf, 0, size);
  bp->cnt = size;
  return bp;
}

// --- running the session child and local programs ---

int do_cmd(const char* host, const char* remuser, const char* command, int* fdin, int* fdout) {
  int pin[2], pout[2], reserved[2];
  if (verbose_mode)
    fprintf(stderr, "Executing: program %s host %s, user %s, command %s\n", ssh_program, host,
            remuser ? remuser : "(unspecified)", command);
  // The reserve pair keeps the real pipes off descriptors 0 and 1.
  if (pipe(reserved) < 0) fatal("pipe: %s", strerror(errno));
  if (pipe(pin) < 0) fatal("pipe: %s", strerror(errno));
  if (pipe(pout) < 0) fatal("pipe: %s", strerror(errno));
  close(reserved[0]);
  close(reserved[1]);
  do_cmd_pid = fork();
  if (do_cmd_pid == -1) fatal("fork: %s", strerror(errno));
  if (do_cmd_pid == 0) {
    close(pin[1]);
    close(pout[0]);
    dup2(pin[0], STDIN_FILENO);
    dup2(pout[1], STDOUT_FILENO);
    close(pin[0]);
    close(pout[1]);
    char* password = read_passphrase("password: >", 0);
    int connected = 0, loggedIn = 0;
    int ret = sshmain(host, remuser != nullptr ? remuser : pwd->pw_name, password, command, &connected, &loggedIn);
    debug("sshmain returned %d", ret);
    int es = ret ? 0 : 1;
    debug("sshmain es is %d", es);
    _exit(es);
  }
  debug("do_cmd_pid = %d", static_cast<int>(do_cmd_pid));
  close(pin[0]);
  *fdout = pin[1];
  close(pout[1]);
  *fdin = pout[0];
  signal(SIGTERM, stop_session_child);
  signal(SIGINT, stop_session_child);
  signal(SIGHUP, stop_session_child);
  return 0;
}

int do_local_cmd(ArgList* a) {
  debug("in do_local_cmd");
  if (a->num == 0) fatal("do_local_cmd: no arguments");
  if (verbose_mode) {
    fprintf(stderr, "Executing:");
    for (unsigned i = 0; i < a->num; i++) fprintf(stderr, " %s", a->list[i]);
    fprintf(stderr, "\n");
  }
  pid_t pid = fork();
  if (pid == -1) fatal("do_local_cmd: fork: %s", strerror(errno));
  if (pid == 0) {
    execvp(a->list[0], a->list);
    perror(a->list[0]);
    _exit(1);
  }
  do_cmd_pid = pid;
  debug("do_cmd_pid is %d", static_cast<int>(pid));
  signal(SIGTERM, stop_session_child);
  signal(SIGINT, stop_session_child);
  signal(SIGHUP, stop_session_child);
  int status;
  while (waitpid(pid, &status, 0) == -1)
    if (errno != EINTR) fatal("do_local_cmd: waitpid: %s", strerror(errno));
  do_cmd_pid = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

}  // namespace

// --- the protocol ---

void run_err(const char* fmt, ...) {
  debug("run_err errs");
  ++errs;
  if (remout_stream == nullptr && remout != -1) remout_stream = fdopen(remout, "w");
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (remout_stream != nullptr) {
    fprintf(remout_stream, "%c", 0x01);
    fprintf(remout_stream, "scp: %s\n", text);
    fflush(remout_stream);
    debug("%s", text);
  }
  if (!iamremote) fprintf(stderr, "%s\n", text);
}

int sink_name_ok(const char* name, const char* expected) {
  return *name != '\0' && strchr(name, '/') == nullptr && strcmp(name, "..") != 0 && strcmp(name, ".") != 0 &&
         (expected == nullptr || fnmatch(expected, name, 0) == 0);
}

int okname(const char* user) {
  for (const unsigned char* cp = reinterpret_cast<const unsigned char*>(user); *cp; cp++) {
    int c = *cp;
    if ((c & 0x80) || c == '\'' || c == '"' || c == '`' || c == ' ' || c == '#') {
      fprintf(stderr, "%s: invalid user name\n", user);
      return 0;
    }
  }
  return 1;
}

void bwlimit_reset() {
  bw_count = 0;
  bw_threshold = 16384;
  bw_start.tv_sec = bw_start.tv_usec = 0;
}

void bwlimit(int amount) {
  struct timeval now, elapsed;
  if (!timerisset(&bw_start)) {
    gettimeofday(&bw_start, nullptr);
    return;
  }
  bw_count += amount;
  if (bw_count < bw_threshold) return;
  gettimeofday(&now, nullptr);
  timersub(&now, &bw_start, &elapsed);
  if (!timerisset(&elapsed)) return;
  uint64_t expected = static_cast<uint64_t>(static_cast<double>(bw_count) * 8.0 * 1000000.0 / limit_rate);
  uint64_t spent = static_cast<uint64_t>(elapsed.tv_sec) * 1000000 + static_cast<uint64_t>(elapsed.tv_usec);
  if (expected > spent) {
    uint64_t pause = expected - spent;
    if (pause >= 1000000) {
      bw_threshold /= 2;
      if (bw_threshold < 2048) bw_threshold = 2048;
    } else if (pause < 100) {
      bw_threshold *= 2;
      if (bw_threshold > 32768) bw_threshold = 32768;
    }
    struct timespec ts = {static_cast<time_t>(pause / 1000000), static_cast<long>((pause % 1000000) * 1000)};
    struct timespec rm;
    while (nanosleep(&ts, &rm) == -1) {
      if (errno != EINTR) break;
      ts = rm;
    }
  }
  bw_count = 0;
  gettimeofday(&bw_start, nullptr);
}

char* remote_scp_command(const char* prefix, const char* path) {
  // A leading "~" or "~user" stays outside the quotes so the remote shell
  // still expands it; everything after it is taken literally.
  size_t open = 0;
  if (path[0] == '~') {
    open = 1;
    while (path[open] != '\0' && path[open] != '/' &&
           (isalnum(static_cast<unsigned char>(path[open])) || strchr("._-", path[open]) != nullptr))
      open++;
  }
  std::string text = std::string(prefix) + " " + std::string(path, open);
  if (path[open] != '\0' || open == 0) {
    text += '\'';
    for (const char* cp = path + open; *cp; cp++) text += *cp == '\'' ? std::string("'\\''") : std::string(1, *cp);
    text += '\'';
  }
  return xstrdup(text.c_str());
}

namespace {

void rsource(char* name, struct stat* statp);

// Sends the times record of a file and waits; false on an error answer.
bool send_times(const struct stat* stb, size_t size) {
  char buf[2048];
  snprintf(buf, size, "T%lu 0 %lu 0\n", static_cast<unsigned long>(stb->st_mtime),
           static_cast<unsigned long>(stb->st_atime));
  send_text(buf);
  return response() >= 0;
}

void send_file_body(int fd, const char* name, const struct stat* stb) {
  static CopyBuffer buffer;
  if (allocbuf(&buffer, fd, 2048) == nullptr) {
    close(fd);
    return;
  }
  if (showprogress) start_progress_meter(curfile, stb->st_size, &statbytes);
  int haderr = 0;
  for (off_t i = 0; i < stb->st_size; i += static_cast<off_t>(buffer.cnt)) {
    size_t amt = buffer.cnt;
    if (i + static_cast<off_t>(amt) > stb->st_size) amt = static_cast<size_t>(stb->st_size - i);
    if (!haderr && atomicio(read, fd, buffer.buf, amt) != amt) haderr = errno ? errno : EIO;
    if (haderr) {
      atomicio(vwrite, remout, buffer.buf, amt);
    } else if (atomicio(vwrite, remout, buffer.buf, amt) != amt) {
      haderr = errno ? errno : EIO;
    }
    statbytes += static_cast<off_t>(amt);
    if (limit_rate) bwlimit(static_cast<int>(amt));
  }
  if (showprogress) stop_progress_meter();
  if (close(fd) < 0 && !haderr) haderr = errno;
  if (!haderr)
    send_zero();
  else
    run_err("%s: %s", name, strerror(haderr));
  response();
}

void source(int argc, char** argv) {
  char namebuf[1024];
  for (int indx = 0; indx < argc; ++indx) {
    char* name = argv[indx];
    statbytes = 0;
    size_t len = strlen(name);
    while (len > 1 && name[len - 1] == '/') name[--len] = '\0';
    int fd = open(name, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) {
      run_err("%s: %s", name, strerror(errno));
      continue;
    }
    if (strchr(name, '\n') != nullptr) {
      cp::strnvis(namebuf, name, sizeof(namebuf), cp::VIS_NL);
      name = namebuf;
    }
    struct stat stb;
    if (fstat(fd, &stb) < 0) {
      run_err("%s: %s", name, strerror(errno));
      close(fd);
      continue;
    }
    unset_nonblock(fd);
    if (S_ISDIR(stb.st_mode) && iamrecursive) {
      close(fd);
      rsource(name, &stb);
      continue;
    }
    if (!S_ISREG(stb.st_mode)) {
      run_err("%s: not a regular file", name);
      close(fd);
      continue;
    }
    const char* last = strrchr(name, '/');
    curfile = last == nullptr ? name : last + 1;
    if (pflag && !send_times(&stb, 2048)) {
      close(fd);
      continue;
    }
    char buf[2048];
    snprintf(buf, sizeof(buf), "C%04o %lld %s\n", static_cast<unsigned>(stb.st_mode & 06777),
             static_cast<long long>(stb.st_size), curfile);
    if (verbose_mode) fprintf(stderr, "Sending file modes: %s", buf);
    send_text(buf);
    if (response() < 0) {
      close(fd);
      continue;
    }
    send_file_body(fd, name, &stb);
  }
}

void rsource(char* name, struct stat* statp) {
  DIR* dirp = opendir(name);
  if (dirp == nullptr) {
    run_err("%s: %s", name, strerror(errno));
    return;
  }
  const char* last = strrchr(name, '/');
  last = last == nullptr ? name : last + 1;
  if (pflag && !send_times(statp, 1100)) {
    closedir(dirp);
    return;
  }
  char path[1100];
  snprintf(path, sizeof(path), "D%04o %d %.1024s\n", static_cast<unsigned>(statp->st_mode & 06777), 0, last);
  if (verbose_mode) fprintf(stderr, "Entering directory: %s", path);
  send_text(path);
  if (response() < 0) {
    closedir(dirp);
    return;
  }
  struct dirent* dp;
  while ((dp = readdir(dirp)) != nullptr) {
    if (dp->d_ino == 0 || strcmp(dp->d_name, ".") == 0 || strcmp(dp->d_name, "..") == 0) continue;
    int length = snprintf(path, sizeof(path), "%s/%s", name, dp->d_name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(path) - 1) {
      run_err("%s/%s: name too long", name, dp->d_name);
      continue;
    }
    char* vect[1] = {path};
    source(1, vect);
  }
  closedir(dirp);
  send_text("E\n");
  response();
}

}  // namespace

namespace {

[[noreturn]] void protocol_error(const char* why) {
  run_err("protocol error: %s", why);
  scp_exit(1);
}

// Reads one record line into buf; false when the peer sent nothing.
bool read_record(char* buf, size_t size) {
  char ch;
  if (atomicio(read, remin, &ch, 1) != 1) return false;
  if (ch == '\n') protocol_error("unexpected <newline>");
  size_t len = 0;
  buf[len++] = ch;
  while (ch != '\n' && len < size - 1) {
    if (atomicio(read, remin, &ch, 1) != 1) protocol_error("lost connection");
    buf[len++] = ch;
  }
  buf[len] = '\0';
  return true;
}

// The four numbers of a times record, after the letter.
const char* parse_times(char* cp, struct timeval tv[2]) {
  static const char* const kWhy[] = {"mtime.sec not delimited", "mtime.usec not delimited",
                                     "atime.sec not delimited", "atime.usec not delimited"};
  long values[4];
  for (int i = 0; i < 4; i++) {
    char* end;
    values[i] = strtol(cp, &end, 10);
    if (end == cp || (i < 3 ? *end != ' ' : *end != '\0')) return kWhy[i];
    cp = end + (i < 3 ? 1 : 0);
  }
  tv[1].tv_sec = values[0];
  tv[1].tv_usec = values[1];
  tv[0].tv_sec = values[2];
  tv[0].tv_usec = values[3];
  return nullptr;
}

// Mode, size and name of a "C" or "D" record.
const char* parse_file_record(char* buf, ScpRecord* r) {
  char* cp = buf + 1;
  for (int i = 0; i < 4; i++, cp++) {
    if (*cp < '0' || *cp > '7') return "bad mode";
    r->mode = (r->mode << 3) | static_cast<mode_t>(*cp - '0');
  }
  if (*cp++ != ' ') return "mode not delimited";
  // Sizes travel as decimal text; they are held in 64 bits, the format is
  // unchanged. A size no file can have is refused before it could wrap.
  while (isdigit(static_cast<unsigned char>(*cp))) {
    off_t digit = *cp++ - '0';
    if (r->size > (std::numeric_limits<off_t>::max() - digit) / 10) return "size out of range";
    r->size = r->size * 10 + digit;
  }
  if (*cp++ != ' ') return "size not delimited";
  r->name = cp;
  return nullptr;
}

}  // namespace

const char* scp_parse_record(char* line, ScpRecord* record) {
  *record = ScpRecord{line[0], 0, 0, nullptr, {}};
  if (line[0] == 'T') return parse_times(line + 1, record->times);
  return parse_file_record(line, record);
}

namespace {

// A record name the sink accepts: a single component, and, for a top-level
// record of a named copy, the name that was asked for.
void check_name(const char* name, const char* expected) {
  if (!sink_name_ok(name, expected)) {
    run_err("error: unexpected filename: %s", name);
    scp_exit(1);
  }
}

struct SinkState {
  const char* targ;
  bool targisdir;
  mode_t mask;
  bool have_times;
  struct timeval times[2];
};

void sink_dir(SinkState* st, const char* np, const ScpRecord& r, bool exists, const struct stat& stb);
void sink_file(SinkState* st, const char* np, const ScpRecord& r, bool exists, const struct stat& stb);
void sink_records(const char* targ, const char* expected);

void sink_one(SinkState* st, char* buf, const char* expected) {
  ScpRecord r;
  if (const char* why = scp_parse_record(buf, &r)) protocol_error(why);
  check_name(r.name, expected);
  static char* namebuf = nullptr;
  static size_t cursize = 0;
  const char* np = st->targ;
  if (st->targisdir) {
    size_t need = strlen(st->targ) + strlen(r.name) + 250;
    if (need > cursize) {
      namebuf = static_cast<char*>(xrealloc(namebuf, 1, need));
      cursize = need;
    }
    snprintf(namebuf, cursize, "%s%s%s", st->targ, strcmp(st->targ, "/") == 0 ? "" : "/", r.name);
    np = namebuf;
  }
  curfile = r.name;
  struct stat stb;
  bool exists = stat(np, &stb) == 0;
  std::string path = np;  // the sink of a directory reuses namebuf
  if (r.type == 'D')
    sink_dir(st, path.c_str(), r, exists, stb);
  else
    sink_file(st, path.c_str(), r, exists, stb);
}

void apply_times(SinkState* st, const char* np) {
  if (!st->have_times) return;
  st->have_times = false;
  if (utimes(np, st->times) < 0) run_err("%s: set times: %s", np, strerror(errno));
}

void sink_dir(SinkState* st, const char* np, const ScpRecord& r, bool exists, const struct stat& stb) {
  if (!iamrecursive) protocol_error("received directory without -r");
  bool setmode = false;
  if (exists) {
    if (!S_ISDIR(stb.st_mode)) {
      errno = ENOTDIR;
      run_err("%s: %s", np, strerror(errno));
      return;
    }
    if (pflag) chmod(np, r.mode);
  } else {
    setmode = true;
    if (mkdir(np, r.mode | S_IRWXU) < 0) {
      run_err("%s: %s", np, strerror(errno));
      return;
    }
  }
  bool had_times = st->have_times;
  struct timeval times[2] = {st->times[0], st->times[1]};
  st->have_times = false;
  sink_records(np, nullptr);
  if (setmode || pflag) chmod(np, r.mode);
  st->have_times = had_times;
  st->times[0] = times[0];
  st->times[1] = times[1];
  apply_times(st, np);
}

// Receives the file's bytes into ofd; the error of the first failed write, or 0.
int receive_body(int ofd, off_t size, CopyBuffer* bp) {
  int wrerr = 0;
  size_t used = 0;
  if (showprogress) start_progress_meter(curfile, size, &statbytes);
  statbytes = 0;
  for (off_t i = 0; i < size; i += 4096) {
    size_t amt = size - i < 4096 ? static_cast<size_t>(size - i) : 4096;
    // The buffer is a multiple of 4096 bytes, so a chunk always fits.
    if (atomicio(read, remin, bp->buf + used, amt) != amt) {
      run_err("%s", "dropped connection");
      scp_exit(1);
    }
    used += amt;
    statbytes += static_cast<off_t>(amt);
    if (limit_rate) bwlimit(4096);
    if (used == bp->cnt) {
      if (!wrerr && atomicio(vwrite, ofd, bp->buf, used) != used) wrerr = errno ? errno : EIO;
      used = 0;
    }
  }
  if (showprogress) stop_progress_meter();
  if (used > 0 && !wrerr && atomicio(vwrite, ofd, bp->buf, used) != used) wrerr = errno ? errno : EIO;
  return wrerr;
}

void sink_file(SinkState* st, const char* np, const ScpRecord& r, bool exists, const struct stat& stb) {
  static CopyBuffer buffer;
  int ofd = open(np, O_WRONLY | O_CREAT, r.mode | S_IWUSR);
  if (ofd < 0) {
    run_err("%s: %s", np, strerror(errno));
    return;
  }
  send_zero();
  if (allocbuf(&buffer, ofd, 4096) == nullptr) {
    close(ofd);
    return;
  }
  int wrerr = receive_body(ofd, r.size, &buffer);
  bool reported = false;
  if (!wrerr && (!exists || S_ISREG(stb.st_mode)) && ftruncate(ofd, r.size) != 0) {
    run_err("%s: truncate: %s", np, strerror(errno));
    reported = true;
  }
  mode_t newmode = 0;
  bool chmod_due = false;
  if (pflag) {
    chmod_due = exists || !(r.mode & S_IWUSR);
    newmode = r.mode;
  } else if (!exists && !(r.mode & S_IWUSR)) {
    chmod_due = true;
    newmode = r.mode & ~st->mask;
  }
  if (chmod_due && fchmod(ofd, newmode) != 0) {
    run_err("%s: set mode: %s", np, strerror(errno));
    reported = true;
  }
  if (close(ofd) == -1 && !wrerr) wrerr = errno;
  response();
  if (!wrerr) apply_times(st, np);
  if (wrerr && !reported)
    run_err("%s: %s", np, strerror(wrerr));
  else if (!wrerr && !reported)
    send_zero();
  debug("not first");
}

// Receives records into targ until the sender ends the directory ("E") or
// the connection; expected, when set, is the name a top-level record must have.
void sink_records(const char* targ, const char* expected) {
  SinkState st = {targ, false, 0, false, {}};
  st.mask = umask(0);
  if (!pflag) umask(st.mask);
  send_zero();
  struct stat stb;
  st.targisdir = stat(targ, &stb) == 0 && S_ISDIR(stb.st_mode);
  char buf[2048];
  while (read_record(buf, sizeof(buf))) {
    if (verbose_mode) fprintf(stderr, "Sink: %s", buf);
    debug("--sink");
    debug("%s", buf);
    if (buf[0] == '\01' || buf[0] == '\02') {
      if (!iamremote) fprintf(stderr, "%s", buf + 1);
      if (buf[0] == '\02') scp_exit(1);
      ++errs;
      debug("sink 1 errs");
      continue;
    }
    debug("past io");
    if (buf[0] == 'E') {
      send_zero();
      return;
    }
    char* nl = strchr(buf, '\n');
    if (nl != nullptr) *nl = '\0';
    if (buf[0] == 'T') {
      ScpRecord times;
      if (const char* why = scp_parse_record(buf, &times)) protocol_error(why);
      st.times[0] = times.times[0];
      st.times[1] = times.times[1];
      st.have_times = pflag != 0;
      send_zero();
      continue;
    }
    if (buf[0] != 'C' && buf[0] != 'D') {
      run_err("%s", buf);
      scp_exit(1);
    }
    sink_one(&st, buf, expected);
  }
}

void sink(int argc, char** argv, const char* expected) {
  debug("sink()");
  if (argc != 1) {
    run_err("ambiguous target");
    scp_exit(1);
  }
  if (targetshouldbedirectory) verifydir(argv[0]);
  sink_records(argv[0], expected);
}

int finish_session_child();

void tolocal(int argc, char** argv) {
  debug("tolocal");
  for (int i = 0; i < argc - 1; i++) {
    char* src = colon(argv[i]);
    if (src == nullptr) {
      ArgList alist = {};
      addargs(&alist, "%s", "cp");
      if (iamrecursive) addargs(&alist, "%s", "-r");
      if (pflag) addargs(&alist, "%s", "-p");
      addargs(&alist, "%s", argv[i]);
      addargs(&alist, "%s", argv[argc - 1]);
      if (do_local_cmd(&alist)) {
        debug("tolocal do_local_cmd errs");
        ++errs;
      }
      freeargs(&alist);
      continue;
    }
    *src++ = '\0';
    if (*src == '\0') src = const_cast<char*>(".");
    char* host = strrchr(argv[i], '@');
    const char* suser = nullptr;
    if (host != nullptr) {
      *host++ = '\0';
      suser = *argv[i] == '\0' ? pwd->pw_name : argv[i];
    } else {
      host = argv[i];
    }
    host = cleanhostname(host);
    char* bp = remote_scp_command((std::string(cmd) + " -f").c_str(), src);
    if (do_cmd(host, suser, bp, &remin, &remout) < 0) {
      xfree(bp);
      debug("tolocal do_cmd errs");
      ++errs;
      continue;
    }
    xfree(bp);
    // A named source must come back under its own name; the sender does
    // not get to choose which local file is written.
    std::string expected = src;
    while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
    if (expected.rfind('/') != std::string::npos && expected.size() > 1) expected = expected.substr(expected.rfind('/') + 1);
    bool named = expected != "." && expected != ".." && expected != "/" && !expected.empty();
    sink(1, argv + argc - 1, named ? expected.c_str() : nullptr);
    // A session that failed before the remote scp ran sent nothing, which
    // the sink cannot tell from a copy that is done: its status decides,
    // for every source and not only the last one.
    close(remin);
    close(remout);
    remin = remout = -1;
    finish_session_child();
  }
  debug("tolocal return");
}

void remote_to_remote(char* src_arg, const char* targ, const char* tuser, const char* thost) {
  ArgList alist = {};
  addargs(&alist, "%s", ssh_program);
  if (verbose_mode) addargs(&alist, "-v");
  addargs(&alist, "-x");
  addargs(&alist, "-oClearAllForwardings yes");
  addargs(&alist, "-n");
  char* src = colon(src_arg);
  *src++ = '\0';
  if (*src == '\0') src = const_cast<char*>(".");
  char* host = strchr(src_arg, '@');
  if (host != nullptr) {
    *host++ = '\0';
    const char* suser = *src_arg == '\0' ? pwd->pw_name : src_arg;
    if (!okname(suser)) {
      // This source is not copied: the run must not end as a success.
      ++errs;
      freeargs(&alist);
      return;
    }
    addargs(&alist, "-l");
    addargs(&alist, "%s", suser);
  } else {
    host = src_arg;
  }
  host = cleanhostname(host);
  // The ssh program would read such a host as one of its options.
  if (*host == '-') {
    fprintf(stderr, "%s: invalid host name\n", host);
    ++errs;
    freeargs(&alist);
    return;
  }
  addargs(&alist, "%s", host);
  addargs(&alist, "%s", cmd);
  addargs(&alist, "%s", src);
  addargs(&alist, "%s%s%s:%s", tuser ? tuser : "", tuser ? "@" : "", thost, targ);
  if (do_local_cmd(&alist) != 0) {
    debug("do_local_cmd errs");
    errs = 1;
  }
  freeargs(&alist);
}

void toremote(char* targ, int argc, char** argv) {
  debug("toremote");
  if (*targ == '\0') targ = const_cast<char*>(".");
  char* arg = xstrdup(argv[argc - 1]);
  char* thost = strrchr(arg, '@');
  const char* tuser = nullptr;
  if (thost != nullptr) {
    *thost++ = '\0';
    tuser = *arg == '\0' ? nullptr : arg;
    if (tuser != nullptr && !okname(tuser)) {
      // Nothing was copied: the run must not end as a success.
      ++errs;
      xfree(arg);
      return;
    }
  } else {
    thost = arg;
  }
  for (int i = 0; i < argc - 1; i++) {
    if (colon(argv[i]) != nullptr) {
      remote_to_remote(argv[i], targ, tuser, thost);
      continue;
    }
    if (remin == -1) {
      char* bp = remote_scp_command((std::string(cmd) + " -t").c_str(), targ);
      if (do_cmd(cleanhostname(thost), tuser, bp, &remin, &remout) < 0) scp_exit(1);
      xfree(bp);
      if (response() < 0) {
        debug("response < 0 scp_exit(1)");
        scp_exit(1);
      }
    }
    source(1, argv + i);
  }
  xfree(arg);
}

// Options of the command line; the copy's arguments start at the returned index.
int parse_options(int argc, char** argv, int* fflag, int* tflag) {
  int ch;
  cp::BSDoptreset = 1;
  cp::BSDoptind = 1;
  while ((ch = cp::BSDgetopt(argc, argv, "dfl:prtvBCc:i:P:q1246S:o:F:")) != -1) {
    switch (ch) {
      case '1': case '2': case '4': case '6': case 'B': case 'C':
      case 'c': case 'F': case 'i': case 'o': case 'P':
        break;
      case 'l': {
        char* endp;
        double speed = strtod(cp::BSDoptarg, &endp);
        if (speed <= 0 || *endp != '\0') usage();
        limit_rate = static_cast<int>(speed * 1024);
        break;
      }
      case 'p': pflag = 1; break;
      case 'r': iamrecursive = 1; break;
      case 'd': targetshouldbedirectory = 1; break;
      case 'v': verbose_mode = 1; break;
      case 'q': showprogress = 0; break;
      case 'S': ssh_program = xstrdup(cp::BSDoptarg); break;
      case 'f': iamremote = 1; *fflag = 1; break;
      case 't': iamremote = 1; *tflag = 1; break;
      default: usage();
    }
  }
  return cp::BSDoptind;
}

int finish_session_child() {
  if (do_cmd_pid == -1 || errs != 0) return errs;
  if (remin != -1) close(remin);
  if (remout != -1) close(remout);
  remin = remout = -1;
  debug("waitpid on %d", static_cast<int>(do_cmd_pid));
  int status;
  pid_t child = do_cmd_pid;
  do_cmd_pid = -1;
  if (waitpid(child, &status, 0) == -1) {
    debug("waitpid errs");
    errs = 1;
  } else if (!WIFEXITED(status)) {
    debug("WIFEXITED errs");
    errs = 1;
  } else if (WEXITSTATUS(status) != 0) {
    debug("WEXITSTATUS errs, es=%d", WEXITSTATUS(status));
    errs = 1;
  }
  return errs;
}

int scp_run(int argc, char** argv) {
  sanitise_stdfd();
  char** args = static_cast<char**>(xcalloc(static_cast<size_t>(argc + 1 > 1 ? argc + 1 : 1), sizeof(char*)));
  for (int i = 0; i < argc; i++) args[i] = xstrdup(argv[i]);
  int fflag = 0, tflag = 0;
  int first = parse_options(argc, args, &fflag, &tflag);
  argc -= first;
  args += first;
  pwd = getpwuid(getuid());
  if (pwd == nullptr) fatal("unknown user %u", static_cast<unsigned>(getuid()));
  pwd = pwcopy(pwd);
  if (!isatty(STDOUT_FILENO)) showprogress = 0;
  remin = STDIN_FILENO;
  remout = STDOUT_FILENO;
  if (fflag) {
    response();
    source(argc, args);
    debug("fflag errs is %d", errs);
    scp_exit(errs != 0);
  }
  if (tflag) {
    sink(argc, args, nullptr);
    debug("tflag errs is %d", errs);
    scp_exit(errs != 0);
  }
  if (argc < 2) usage();
  if (argc > 2) targetshouldbedirectory = 1;
  remin = remout = do_cmd_pid = -1;
  snprintf(cmd, sizeof(cmd), "scp%s%s%s%s", verbose_mode ? " -v" : "", iamrecursive ? " -r" : "",
           pflag ? " -p" : "", targetshouldbedirectory ? " -d" : "");
  debug("remote cmd: %s", cmd);
  signal(SIGPIPE, lostconnsig);
  char* targ = colon(args[argc - 1]);
  if (targ != nullptr) {
    *targ++ = '\0';
    toremote(targ, argc, args);
  } else {
    if (targetshouldbedirectory) verifydir(args[argc - 1]);
    tolocal(argc, args);
  }
  debug("toremote/tolocal finished");
  finish_session_child();
  debug("errs = %d", errs);
  return errs != 0 ? 1 : 0;
}

}  // namespace

int scpmain(int argc, char** argv) {
  int result = 0;
  RunOutcome outcome = RunClient([&] { result = scp_run(argc, argv); });
  if (!outcome.finished) {
    debug("longjmp");
    return outcome.code;
  }
  return result;
}

}  // namespace ssh
