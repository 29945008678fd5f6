#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/StartPages.h"
#include "tests/base/ChildProcess.h"

namespace {

// The libraries the loader maps when the program starts, as it lists them
// instead of running the program.
std::string LibrariesAtStart() {
  ChildResult listed = RunInChild([] {
    setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    execl(VANTREL_PROGRAM, VANTREL_PROGRAM, "version", static_cast<char*>(nullptr));
    return std::string("cannot run " VANTREL_PROGRAM);
  });
  EXPECT_EQ(0, listed.status) << listed.errors;
  return listed.report;
}

// Every request and command is a process of its own: the libraries only a
// few of them use (and the dozens those pull in) are opened on first use.
TEST(ProgramLink, StartsWithoutTheLibrariesOnlySomeProcessesUse) {
  const std::string libraries = LibrariesAtStart();
  ASSERT_NE(std::string::npos, libraries.find("libc.so")) << libraries;
  for (const char* name : {"libm.", "libpq.", "libcurl", "libarchive", "libxerces", "libldap", "libgssapi", "libkrb5",
                           "libsasl", "libgnutls", "libnghttp2", "libssh2"}) {
    EXPECT_EQ(std::string::npos, libraries.find(name)) << name << " in\n" << libraries;
  }
}

// The program's segments as the loader maps them.
std::vector<Elf64_Phdr> Segments() {
  std::ifstream file(VANTREL_PROGRAM, std::ios::binary);
  Elf64_Ehdr header{};
  file.read(reinterpret_cast<char*>(&header), sizeof header);
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  file.seekg(static_cast<std::streamoff>(header.e_phoff));
  const auto bytes = static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr));
  file.read(reinterpret_cast<char*>(segments.data()), bytes);
  EXPECT_TRUE(file.good()) << VANTREL_PROGRAM;
  return segments;
}

// The link that orders the functions keeps code, read-only data and
// writable data apart, as the default link does: no segment is both writable
// and executable, and more than the code segment is mapped without execute.
TEST(ProgramLink, MapsNoDataExecutable) {
  size_t loaded = 0, executable = 0;
  for (const Elf64_Phdr& segment : Segments()) {
    if (segment.p_type != PT_LOAD) continue;
    ++loaded;
    if (segment.p_flags & PF_X) ++executable;
    EXPECT_FALSE((segment.p_flags & PF_X) && (segment.p_flags & PF_W)) << "a writable segment is executable";
  }
  EXPECT_EQ(1u, executable);
  EXPECT_GE(loaded, 3u) << "read-only data shares the code's segment";
}

// The function names the order file lists, without their section prefixes.
std::set<std::string> OrderedFunctions() {
  std::set<std::string> names;
  std::ifstream file(VANTREL_PROGRAM_ORDER);
  for (std::string line; std::getline(file, line);) {
    for (const std::string prefix : {".text.startup.", ".text."}) {
      if (line.compare(0, prefix.size(), prefix) == 0) {
        names.insert(line.substr(prefix.size()));
        break;
      }
    }
  }
  return names;
}

// The program's symbols of code, as nm lists them: address, type, name.
std::string CodeSymbols() {
  ChildResult listed = RunInChild([] {
    execlp("nm", "nm", "--defined-only", VANTREL_PROGRAM, static_cast<char*>(nullptr));
    return std::string("cannot run nm");
  });
  EXPECT_EQ(0, listed.status) << listed.errors;
  return listed.report;
}

// A request faults the program's code in 64 KB at a time: the functions page
// requests run (the order file) lie side by side, four fifths of them within
// a block per hundred functions and a few more (14 blocks for some 2,000).
// The default link scatters that four fifths over 33 blocks.
TEST(ProgramLink, LaysTheFunctionsOfPageRequestsSideBySide) {
  const std::set<std::string> ordered = OrderedFunctions();
  ASSERT_GT(ordered.size(), 100u) << VANTREL_PROGRAM_ORDER;
  std::map<unsigned long, size_t> perBlock;
  size_t found = 0;
  std::istringstream symbols(CodeSymbols());
  std::string address, type, name;
  while (symbols >> address >> type >> name) {
    if (type.find_first_of("tTwW") == std::string::npos || ordered.count(name) == 0) continue;
    ++perBlock[std::stoul(address, nullptr, 16) >> 16];
    ++found;
  }
  ASSERT_GT(found, 100u) << "the order file names functions the program lacks: run bench/program_order.js";
  std::vector<size_t> counts;
  for (const auto& block : perBlock) counts.push_back(block.second);
  std::sort(counts.rbegin(), counts.rend());
  size_t blocks = 0;
  for (size_t held = 0; held * 5 < found * 4; ++blocks) held += counts[blocks];
  EXPECT_LE(blocks, found / 100 + 4) << found << " functions over " << perBlock.size() << " blocks of 64 KB";
}

// The program maps the code between two markers as it starts
// (app/StartPages.h): the order file places them around the gathered
// functions, so those every page request runs lie between them, and the
// range is one the program maps.
TEST(ProgramLink, MarksTheGatheredCodeForItsStart) {
  std::map<std::string, unsigned long> at;
  std::istringstream symbols(CodeSymbols());
  std::string address, type, name;
  while (symbols >> address >> type >> name) at[name] = std::stoul(address, nullptr, 16);
  const unsigned long first = at["vantrel_gathered_code_first"];
  const unsigned long last = at["vantrel_gathered_code_last"];
  ASSERT_LT(first, last) << "the order file does not place the markers: run bench/program_order.js";
  EXPECT_LE(last - first, kGatheredCodeMost);
  for (const char* function : {"_Z7cgimainiPPcPPKc", "_Z13MapStartPagesPPc", "_Z18PrepareRequestHeapv"}) {
    ASSERT_EQ(1u, at.count(function)) << function;
    EXPECT_TRUE(at[function] > first && at[function] < last) << function;
  }
}

}  // namespace
