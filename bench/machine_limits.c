// The two machine figures the performance notes weigh page and import goals
// against, measured as a user's machine would show them:
//   starts: fork and exec of /bin/true for 2 s, in 1 loop and in N at once;
//   fresh memory: one new 64 MB mapping touched once per 4 KB page, 16 times;
//   a start's cost to its parent: the parent's own processor time per start
//   of /bin/true while it writes 0 or 32 pages of its 4 MB heap after each
//   fork, as a web server writes its buffers before it starts the next CGI
//   process (each such write is a copy-on-write fault);
//   a burst of starts as a web server makes them: 200 starts of /bin/true
//   shared by 1 and by N parents at once, each parent starting its share one
//   after the other without waiting for any to end and writing 32 pages of
//   its heap after each fork; how long until the last start and until the
//   last child ended. A request that arrives with such a burst is answered
//   no sooner than its parent's share has been started, since such a server
//   starts the requests it accepted together before it forwards any answer;
//   the same burst by N parents whose children each keep a processor busy
//   for a given time at nice 10, as the web service's CGI processes do.
// Build and run: cc -O2 -o machine_limits bench/machine_limits.c && ./machine_limits 8 [busy ms]
// (busy ms: each child's processor time in the last burst, 10 unless given).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Starts of /bin/true one after the other for the given seconds.
static long StartLoop(double seconds) {
  long starts = 0;
  for (double end = Now() + seconds; Now() < end; ++starts) {
    pid_t child = fork();
    if (child == 0) {
      execl("/bin/true", "true", (char*)NULL);
      _exit(127);
    }
    if (child < 0 || waitpid(child, NULL, 0) != child) return -1;
  }
  return starts;
}

// Starts per second of loops running at once, each a child reporting its count.
static double StartsPerSecond(int loops, double seconds) {
  int pipes[2];
  if (pipe(pipes) != 0) return -1;
  for (int i = 0; i < loops; ++i) {
    if (fork() == 0) {
      long starts = StartLoop(seconds);
      if (write(pipes[1], &starts, sizeof starts) != sizeof starts) _exit(1);
      _exit(0);
    }
  }
  close(pipes[1]);
  long total = 0, starts;
  while (read(pipes[0], &starts, sizeof starts) == sizeof starts) total += starts;
  while (wait(NULL) > 0) {
  }
  return total / seconds;
}

static double OwnCpuSeconds(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The parent's processor time in ms per start, writing `pages` heap pages after each fork.
static double ParentMsPerStart(int pages, int starts) {
  const size_t size = 4u << 20;
  char* heap = malloc(size);
  if (heap == NULL) return -1;
  memset(heap, 1, size);
  double before = OwnCpuSeconds();
  for (int i = 0; i < starts; ++i) {
    pid_t child = fork();
    if (child == 0) {
      execl("/bin/true", "true", (char*)NULL);
      _exit(127);
    }
    for (int page = 0; page < pages; ++page) heap[(size_t)page * 4096 * 31 % size] += 1;
    if (child < 0 || waitpid(child, NULL, 0) != child) return -1;
  }
  double ms = (OwnCpuSeconds() - before) * 1000 / starts;
  free(heap);
  return ms;
}

// Keeps a processor busy for the given milliseconds of its own time.
static int Busy(double ms) {
  for (double end = OwnCpuSeconds() + ms / 1000; OwnCpuSeconds() < end;) {
  }
  return 0;
}

// A child of a burst: /bin/true, or this program at nice 10 kept busy for
// busyMs (a start each way).
static void BurstChild(int busyMs) {
  if (busyMs <= 0) {
    execl("/bin/true", "true", (char*)NULL);
  } else {
    char ms[16];
    snprintf(ms, sizeof ms, "%d", busyMs);
    setpriority(PRIO_PROCESS, 0, 10);
    execl("/proc/self/exe", "machine_limits", "--busy", ms, (char*)NULL);
  }
  _exit(127);
}

// One parent's share of a burst: its starts one after the other, 32 heap
// page writes after each fork; reports when its last start returned.
static void BurstShare(int starts, int busyMs, double began, int report) {
  const size_t size = 4u << 20;
  char* heap = malloc(size);
  if (heap == NULL) _exit(1);
  memset(heap, 1, size);
  for (int i = 0; i < starts; ++i) {
    if (fork() == 0) BurstChild(busyMs);
    for (int page = 0; page < 32; ++page) heap[(size_t)page * 4096 * 31 % size] += 1;
  }
  double lastStart = Now() - began;
  if (write(report, &lastStart, sizeof lastStart) != sizeof lastStart) _exit(1);
  while (wait(NULL) > 0) {
  }
  _exit(0);
}

// A burst of starts shared by parents at once: seconds until the last start
// (the latest parent's) and until every child ended.
static void Burst(int starts, int parents, int busyMs, double* lastStart, double* allEnded) {
  int pipes[2];
  *lastStart = *allEnded = -1;
  if (pipe(pipes) != 0) return;
  double began = Now();
  for (int i = 0; i < parents; ++i) {
    if (fork() == 0) BurstShare(starts / parents + (i < starts % parents), busyMs, began, pipes[1]);
  }
  close(pipes[1]);
  double seconds;
  while (read(pipes[0], &seconds, sizeof seconds) == sizeof seconds)
    if (seconds > *lastStart) *lastStart = seconds;
  close(pipes[0]);
  while (wait(NULL) > 0) {
  }
  *allEnded = Now() - began;
}

// Seconds to touch every 4 KB page of a fresh 64 MB mapping once.
static double TouchFresh(void) {
  const size_t size = 64u << 20;
  double start = Now();
  char* memory = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return -1;
  for (size_t at = 0; at < size; at += 4096) memory[at] = 1;
  double seconds = Now() - start;
  munmap(memory, size);
  return seconds;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--busy") == 0) return Busy(atof(argv[2]));
  int loops = argc > 1 ? atoi(argv[1]) : 8;
  int busyMs = argc > 2 ? atoi(argv[2]) : 10;
  printf("starts/s: 1 loop %.0f, %d loops %.0f in all\n", StartsPerSecond(1, 2), loops, StartsPerSecond(loops, 2));
  double least = 1e9, most = 0;
  for (int i = 0; i < 16; ++i) {
    double seconds = TouchFresh();
    if (seconds < least) least = seconds;
    if (seconds > most) most = seconds;
  }
  printf("fresh 64 MB touched: %.3f-%.3f s (%.1f-%.1f us a page)\n", least, most, least / 16384 * 1e6,
         most / 16384 * 1e6);
  printf("parent's processor time per start: %.2f ms, %.2f ms writing 32 pages after each fork\n",
         ParentMsPerStart(0, 100), ParentMsPerStart(32, 100));
  const int shares[] = {1, loops};
  for (int i = 0; i < (loops > 1 ? 2 : 1); ++i) {
    const int parents = shares[i];
    double lastStart, allEnded;
    Burst(200, parents, 0, &lastStart, &allEnded);
    printf("burst of 200 starts by %d parent%s at once: last started after %.0f ms, all ended after %.0f ms\n", parents,
           parents == 1 ? "" : "s", lastStart * 1000, allEnded * 1000);
  }
  double lastStart, allEnded;
  Burst(200, loops, busyMs, &lastStart, &allEnded);
  printf("the same by %d parents, each child busy %d ms at nice 10: last started after %.0f ms, all ended after %.0f ms\n",
         loops, busyMs, lastStart * 1000, allEnded * 1000);
  return 0;
}
