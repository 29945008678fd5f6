// Every list of a configuration file imported as the device import does, and
// one line printed per list: its name, whether it was read, a digest of its
// binary store (every entry with its notes and objects) and its messages. The lines of
// two builds, or of the ways below, must be equal. With --one-by-one the
// lists are read by ImportList in turn; otherwise by ImportLists, on the
// threads --threads=N asks for or as many as it chooses.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/EveryListImport.h"

namespace {

uint64_t Fnv1a(const unsigned char* bytes, size_t count) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

// Each rule keeps the second it was made, which two runs need not share.
void ClearCreationTimes(ACLList& list) {
  for (ACLEntry* e = list.GetList(); e; e = e->Next()) e->mCreated = 0;
  for (cpPtrArray* objects : {&list.Networks(), &list.Services()}) {
    for (uint32_t i = 0; i < objects->size(); ++i) ClearCreationTimes(*static_cast<ACLList*>(objects->Get(i)));
  }
}

void PrintList(const std::string& name, bool ok, ACLList& list, const std::string& error) {
  ClearCreationTimes(list);
  cpBuffer store;
  const bool written = list.WriteToBufferV7(store, /*expanded=*/true);
  printf("%s\t%d\t%u\t%016llx\t", name.c_str(), ok ? 1 : 0, list.CountList(),
         written ? static_cast<unsigned long long>(Fnv1a(store.data(), store.length())) : 0ull);
  for (char c : error) c == '\n' ? fputs("\\n", stdout) : putchar(c);
  putchar('\n');
}

void OneByOne(ACLImport& importer, const cpBuffer& text) {
  for (uint32_t i = 0; i < importer.GetLists().size(); ++i) {
    ACLList list;
    std::string error;
    const bool ok = importer.ImportList(list, error, text, importer.GetLists()[i], true, false, nullptr);
    PrintList(importer.GetLists()[i], ok, list, error);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool oneByOne = argc == 3 && strcmp(argv[1], "--one-by-one") == 0;
  unsigned threads = 0;
  const bool threadsGiven = argc == 3 && sscanf(argv[1], "--threads=%u", &threads) == 1;
  if (argc != 2 && !oneByOne && !threadsGiven) {
    fprintf(stderr, "usage: %s [--one-by-one | --threads=N] FILE\n", argv[0]);
    return 2;
  }
  bench::EveryListImport file;
  std::string reason;
  if (!file.Read(reason, argv[argc - 1])) {
    printf("not imported: %s\n", reason.c_str());
    return 0;
  }
  if (oneByOne) {
    OneByOne(file.importer, file.text);
    return 0;
  }
  file.ImportAll(threads);
  for (ACLImport::ListImport& one : file.imports) PrintList(one.name, one.ok, *one.list, one.error);
  return 0;
}
