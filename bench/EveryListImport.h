#ifndef VANTREL_BENCH_EVERYLISTIMPORT_H
#define VANTREL_BENCH_EVERYLISTIMPORT_H

#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "translate/ACLImport.h"

namespace bench {

// A configuration file read and scanned as the device import does, with a
// list to fill for each name the scan found, for the programs that import
// every list of a file whole.
struct EveryListImport {
  ACLImport importer;
  cpBuffer text;
  std::vector<ACLList> lists;
  std::vector<ACLImport::ListImport> imports;

  // False, with the reason, for a file not read or not recognised. Any size
  // is taken: the programs read configurations far above the default limit.
  bool Read(std::string& reason, const char* path) {
    gConfig.SetConfigValue("MaxImportSize", "1g");
    if (!importer.ReadFile(text, reason, path)) return false;
    if (importer.Scan(text)) return true;
    reason = importer.GetRefusal().empty() ? "not recognised" : importer.GetRefusal();
    return false;
  }

  // Every list through ImportLists, on as many threads as asked (0: its choice).
  void ImportAll(unsigned threads) {
    const cpStringArray& names = importer.GetLists();
    lists = std::vector<ACLList>(names.size());
    imports.assign(names.size(), ACLImport::ListImport());
    for (uint32_t i = 0; i < names.size(); ++i) {
      imports[i].list = &lists[i];
      imports[i].name = names[i];
    }
    ACLImport::ListImportOptions options;
    options.threads = threads;
    importer.ImportLists(imports, text, options);
  }
};

}  // namespace bench

#endif
