// The two machine figures the performance notes weigh page and import goals
// against, measured as a user's machine would show them:
//   starts: fork and exec of /bin/true for 2 s, in 1 loop and in N at once;
//   fresh memory: one new 64 MB mapping touched once per 4 KB page, 16 times;
//   a start's cost to its parent: the parent's own processor time per start
//   of /bin/true while it writes 0 or 32 pages of its 4 MB heap after each
//   fork, as a web server writes its buffers before it starts the next CGI
//   process (each such write is a copy-on-write fault).
// Build and run: cc -O2 -o machine_limits bench/machine_limits.c && ./machine_limits 8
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
  int loops = argc > 1 ? atoi(argv[1]) : 8;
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
  return 0;
}
