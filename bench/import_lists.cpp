// A whole process that imports every list of a configuration file, as the
// device import does: one scan, then every list through ImportLists. The
// speed benchmark times it beside `wc -l` on the same file. Prints the lists
// and entries read.
#include <cstdio>
#include <string>

#include "bench/EveryListImport.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  bench::EveryListImport file;
  std::string reason;
  if (!file.Read(reason, argv[1])) {
    fprintf(stderr, "%s: %s\n", argv[1], reason.c_str());
    return 1;
  }
  file.ImportAll(/*threads=*/0);
  unsigned long entries = 0;
  for (const ACLImport::ListImport& one : file.imports) {
    if (one.ok) entries += one.list->CountList();
  }
  printf("%zu lists, %lu entries\n", file.imports.size(), entries);
  return 0;
}
