// One simplification or conflict analysis of a generated list, as the growth
// benchmark runs it, in a process of its own: for counting its instructions
// (valgrind --tool=callgrind --toggle-collect='Simplify*' or
// 'GetListConflicts*'), which the load of a shared machine does not change,
// and for comparing its result between two builds by the digest printed.
//
//   shaped_list_work simplify|conflicts sparse|dense|port-dense ENTRIES
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "acl/ACLConflictIndex.h"
#include "acl/ACLSimplify.h"
#include "tests/acl/ShapedLists.h"

namespace {

// FNV-1a, over every line of the answer.
class Digest {
 public:
  void Add(const std::string& line) {
    for (char c : line + "\n") mValue = (mValue ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  uint64_t Value() const { return mValue; }

 private:
  uint64_t mValue = 1469598103934665603ull;
};

int Usage() {
  std::fprintf(stderr, "usage: shaped_list_work simplify|conflicts sparse|dense|port-dense ENTRIES\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const char* const shapes[] = {"sparse", "dense", "port-dense"};
  int shape = -1;
  for (int s = 0; s < 3; ++s) {
    if (std::strcmp(argv[2], shapes[s]) == 0) shape = s;
  }
  bool simplify = std::strcmp(argv[1], "simplify") == 0;
  unsigned int entries = static_cast<unsigned int>(std::strtoul(argv[3], nullptr, 10));
  if (shape < 0 || entries == 0 || (!simplify && std::strcmp(argv[1], "conflicts") != 0)) return Usage();

  // Seeded by the size, as the growth benchmark fills its lists.
  ACLList list;
  shaped::ShapedRules(entries).Fill(list, static_cast<shaped::Shape>(shape), entries);
  std::vector<int> codes;
  std::vector<std::string> messages;
  std::clock_t start = std::clock();
  if (simplify) {
    Simplify(list, nullptr, nullptr);
  } else {
    GetListConflicts(list, codes, messages);
  }
  double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;

  Digest digest;
  size_t lines = 0;
  if (simplify) {
    for (const ACLEntry* e = list.GetList(); e; e = e->Next(), ++lines) {
      std::string line;
      list.PrintEntry(line, *e);
      digest.Add(line);
    }
  } else {
    for (lines = 0; lines < codes.size(); ++lines) digest.Add(std::to_string(codes[lines]) + " " + messages[lines]);
  }
  std::printf("%s %s %u: %.3f s, %zu lines, digest %016llx\n", argv[1], argv[2], entries, seconds, lines,
              static_cast<unsigned long long>(digest.Value()));
  return 0;
}
