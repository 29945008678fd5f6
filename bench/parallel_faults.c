// How the first touches of fresh huge pages share out over threads on the
// machine at hand: a fresh 16 MB buffer, advised to take huge pages, is
// faulted in with madvise(MADV_POPULATE_WRITE) a huge page at a time, its
// pages dealt out over 1, 2, 4 and 8 threads. The median of nine buffers
// each. The line cut of the import takes at most as many threads as still
// gain here.
// Build and run: cc -O2 -pthread -o parallel_faults bench/parallel_faults.c && ./parallel_faults
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

enum { kHugePage = 2 << 20, kPages = 8, kRuns = 9 };

struct Share {
  char* buffer;
  int first, step;
};

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void* FaultShare(void* arg) {
  const struct Share* share = arg;
  for (int page = share->first; page < kPages; page += share->step)
    madvise(share->buffer + (size_t)page * kHugePage, kHugePage, MADV_POPULATE_WRITE);
  return NULL;
}

static int Compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double FaultIn(int threads) {
  void* buffer = NULL;
  if (posix_memalign(&buffer, kHugePage, (size_t)kPages * kHugePage) != 0) return -1;
  madvise(buffer, (size_t)kPages * kHugePage, MADV_HUGEPAGE);
  pthread_t ids[kPages];
  struct Share shares[kPages];
  const double start = NowMs();
  for (int t = 0; t < threads; ++t) {
    shares[t] = (struct Share){buffer, t, threads};
    pthread_create(&ids[t], NULL, FaultShare, &shares[t]);
  }
  for (int t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
  const double took = NowMs() - start;
  free(buffer);
  return took;
}

int main(void) {
  for (int threads = 1; threads <= 8; threads *= 2) {
    double runs[kRuns];
    for (int run = 0; run < kRuns; ++run) runs[run] = FaultIn(threads);
    qsort(runs, kRuns, sizeof runs[0], Compare);
    printf("%d thread(s): 16 MB of fresh huge pages faulted in, median %.2f ms (least %.2f)\n", threads,
           runs[kRuns / 2], runs[0]);
  }
  return 0;
}
