// A whole process that imports every list of a configuration file, as the
// device import does: one scan, then each list. The speed benchmark times it
// beside `wc -l` on the same file. Prints the lists and entries read.
#include <cstdio>
#include <string>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "translate/ACLImport.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  gConfig.SetConfigValue("MaxImportSize", "1g");
  ACLImport importer;
  cpBuffer text;
  std::string error;
  if (!importer.ReadFile(text, error, argv[1]) || !importer.Scan(text)) {
    fprintf(stderr, "%s: %s\n", argv[1], error.empty() ? "not recognised" : error.c_str());
    return 1;
  }
  unsigned long entries = 0;
  for (uint32_t i = 0; i < importer.GetLists().size(); ++i) {
    ACLList list;
    if (importer.ImportList(list, error, text, importer.GetLists()[i], true, false, nullptr))
      entries += list.CountList();
  }
  printf("%u lists, %lu entries\n", importer.GetLists().size(), entries);
  return 0;
}
