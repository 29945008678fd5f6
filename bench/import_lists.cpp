// A whole process that imports every list of a configuration file, as the
// device import does: one scan, then every list through ImportLists. The
// speed benchmark times it beside `wc -l` on the same file. Prints the lists
// and entries read.
#include <cstdio>
#include <string>
#include <vector>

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
  const cpStringArray& names = importer.GetLists();
  std::vector<ACLList> lists(names.size());
  std::vector<ACLImport::ListImport> imports(names.size());
  for (uint32_t i = 0; i < names.size(); ++i) {
    imports[i].list = &lists[i];
    imports[i].name = names[i];
  }
  importer.ImportLists(imports, text, ACLImport::ListImportOptions());
  unsigned long entries = 0;
  for (const ACLImport::ListImport& one : imports) {
    if (one.ok) entries += one.list->CountList();
  }
  printf("%u lists, %lu entries\n", importer.GetLists().size(), entries);
  return 0;
}
