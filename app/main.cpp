#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/cpSort.h"

namespace {

void PrintVersion() { printf("Quorvex Build %s\n", cpGetSvnRevision()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (strcmp(argv[1], "version") == 0 || strcasecmp(argv[1], "-v") == 0)) {
    PrintVersion();
    return 0;
  }
  fprintf(stderr, "usage: %s version\n", argv[0]);
  return 1;
}
