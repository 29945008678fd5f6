// What a process start pays for besides instructions, on the machine at hand:
//   a fault on a page of a file in the page cache (a program's code and
//   read-only data), read and first written in a private mapping;
//   a first write to fresh anonymous memory, page by page and with one
//   madvise(MADV_POPULATE_WRITE) for the whole mapping;
//   a page of the file mapped by madvise(MADV_POPULATE_READ), 512 KB at a time;
//   a fresh 64 MB mapping (a database server's copy of a large list) written
//   a 4 kB page at a time, in small pages and advised to take huge ones;
//   a system call that does nothing (getppid), and open with close;
//   a question to the processor (cpuid), which a virtual machine's host
//   answers: a feature check in a constructor asks several in every process.
// Each is an average over a pass; three passes show the spread.
// Build and run: cc -O2 -o fault_costs bench/fault_costs.c && ./fault_costs build/app/vantrel
#include <cpuid.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

static double NowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Touches one byte every 64 KB of the file (the kernel maps up to 16 pages
// around each fault), by reading or by writing; microseconds a fault.
static double FileFault(int fd, size_t size, int write) {
  const size_t step = 65536, faults = size / step;
  char* data = mmap(NULL, size, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED || faults == 0) return -1;
  volatile char sum = 0;
  double start = NowUs();
  for (size_t i = 0; i < faults; ++i) {
    if (write)
      data[i * step] = 1;
    else
      sum += data[i * step];
  }
  double took = NowUs() - start;
  munmap(data, size);
  return took / faults;
}

// Microseconds a page of a fresh 256 KB mapping, written page by page or
// faulted in with one call.
static double AnonymousPage(int populate) {
  const size_t size = 256 * 1024, pages = size / 4096;
  char* data = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return -1;
  double start = NowUs();
  if (populate) {
    if (madvise(data, size, MADV_POPULATE_WRITE) != 0) return -1;
  } else {
    for (size_t i = 0; i < pages; ++i) data[i * 4096] = 1;
  }
  double took = NowUs() - start;
  munmap(data, size);
  return took / pages;
}

// Microseconds a page of the file mapped with one call for each 512 KB, as
// the program maps its gathered code at start.
static double FilePopulated(int fd, size_t size) {
  const size_t step = 512 * 1024, steps = size / step;
  char* data = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED || steps == 0) return -1;
  double start = NowUs();
  for (size_t i = 0; i < steps; ++i) {
    if (madvise(data + i * step, step, MADV_POPULATE_READ) != 0) return -1;
  }
  double took = NowUs() - start;
  munmap(data, size);
  return took / (steps * (step / 4096));
}

// Milliseconds to write each 4 kB page of a fresh 64 MB mapping once, with
// or without the advice to back it with transparent huge pages.
static double LargeMapping(int huge) {
  const size_t size = 64u << 20;
  char* data = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED || (huge && madvise(data, size, MADV_HUGEPAGE) != 0)) return -1;
  double start = NowUs();
  for (size_t at = 0; at < size; at += 4096) data[at] = 1;
  double took = NowUs() - start;
  munmap(data, size);
  return took / 1000;
}

// Microseconds a cpuid takes.
static double CpuidQuestion(void) {
  const int questions = 10000;
  unsigned int a, b, c, d, seen = 0;
  double start = NowUs();
  for (int i = 0; i < questions; ++i) {
    __cpuid_count(7, 0, a, b, c, d);
    seen ^= b;
  }
  double took = (NowUs() - start) / questions;
  return seen == 0xFFFFFFFFu ? -took : took;  // keeps the questions asked
}

static double SystemCalls(const char* path) {
  const int calls = 100000;
  double start = NowUs();
  for (int i = 0; i < calls; ++i) syscall(SYS_getppid);
  double nothing = (NowUs() - start) / calls;
  start = NowUs();
  for (int i = 0; i < calls / 10; ++i) close(open(path, O_RDONLY));
  double openClose = (NowUs() - start) / (calls / 10);
  printf("getppid %.2f us, open+close %.2f us, cpuid %.2f us\n", nothing, openClose, CpuidQuestion());
  return nothing;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <large file, e.g. build/app/vantrel>\n", argv[0]);
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  for (int pass = 0; pass < 3; ++pass) {
    printf("file fault: read %.2f us, first write %.2f us, a page populated %.2f us; "
           "fresh page: written %.2f us, populated %.2f us; ",
           FileFault(fd, (size_t)st.st_size, 0), FileFault(fd, (size_t)st.st_size, 1),
           FilePopulated(fd, (size_t)st.st_size), AnonymousPage(0), AnonymousPage(1));
    SystemCalls(argv[1]);
    printf("fresh 64 MB written: small pages %.1f ms, huge pages %.1f ms\n", LargeMapping(0), LargeMapping(1));
  }
  return 0;
}
