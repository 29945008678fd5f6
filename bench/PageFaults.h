#ifndef VANTREL_BENCH_PAGEFAULTS_H
#define VANTREL_BENCH_PAGEFAULTS_H

#include <sys/resource.h>

namespace bench {

// The process's minor page faults so far. Memory touched for the first time
// costs one a page; on a virtual machine that is dear, a benchmark of one
// cold run at its largest size shows it, and this count tells it apart.
inline long MinorPageFaults() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace bench

#endif
