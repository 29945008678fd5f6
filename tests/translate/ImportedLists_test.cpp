// The readers' results kept from one build to the next: every text the
// import readers have been fuzzed with, the test configurations and the
// generated configurations of the speed benchmark are scanned and every list
// imported; a digest of the names, messages and entries of each text must
// match the one recorded in tests/data/imports/readers.txt. A change made
// for speed must leave them all as they are. A change of what a reader
// decides records them again (VANTREL_WRITE_IMPORT_DIGESTS=1 writes the
// file instead of checking it) and says so in its commit.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "acl/ACLList.h"
#include "acl/ACLListCSV.h"
#include "base/cpBuffer.h"
#include "base/cpConfig.h"
#include "base/cpFile.h"
#include "bench/ImportConfigs.h"
#include "translate/ACLImport.h"

namespace {

const std::string kDigests = std::string(VANTREL_TEST_DATA) + "/imports/readers.txt";

// FNV-1a over everything the readers made of one text.
struct Digest {
  uint64_t value = 14695981039346656037ull;
  void Add(const std::string& text) {
    for (unsigned char c : text) value = (value ^ c) * 1099511628211ull;
    value = (value ^ 0xff) * 1099511628211ull;  // keeps "ab","c" apart from "a","bc"
  }
};

uint64_t ImportEverything(const std::string& text) {
  Digest digest;
  ACLImport importer;
  const cpBuffer buffer(text.data(), static_cast<uint32_t>(text.size()));
  digest.Add(importer.Scan(buffer) ? "scanned" : "not scanned");
  for (uint32_t i = 0; i < importer.GetLists().size(); ++i) {
    const std::string name = importer.GetLists()[i];
    ACLList list;
    std::string message;
    const bool read = importer.ImportList(list, message, buffer, name, true, false, nullptr);
    std::string csv;
    ConvertACLToCSV(csv, list);
    for (const std::string& part : {name, std::string(read ? "read" : "refused"), message, csv}) digest.Add(part);
  }
  return digest.value;
}

// Every file of the folder by name, read whole.
void AddFolder(std::map<std::string, std::string>& texts, const std::string& folder, const std::string& label) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string text;
    if (entry->d_name[0] != '.' && cpReadTextFile(text, folder + "/" + entry->d_name))
      texts[label + "/" + entry->d_name] = text;
  }
  closedir(dir);
}

std::map<std::string, std::string> Texts() {
  std::map<std::string, std::string> texts;
  const std::string corpus = std::string(VANTREL_TEST_DATA) + "/../../fuzz/corpus/";
  for (const char* target : {"ACLImport_scan_fuzz", "CiscoParser_fuzz", "JunosParser_fuzz", "NetscreenParser_fuzz",
                             "iptables_parser_fuzz"})
    AddFolder(texts, corpus + target, target);
  AddFolder(texts, std::string(VANTREL_TEST_DATA) + "/translate", "data");
  texts["generated/ios"] = bench::IosConfig(3000);
  texts["generated/asa"] = bench::AsaConfig(3000);
  texts["generated/junos"] = bench::JunosConfig(3000);
  return texts;
}

std::map<std::string, std::string> Recorded() {
  std::map<std::string, std::string> digests;
  std::ifstream in(kDigests);
  std::string name, value;
  while (in >> name >> value) digests[name] = value;
  return digests;
}

TEST(ImportedLists, EveryTextReadsAsRecorded) {
  gConfig.SetConfigValue("MaxImportSize", "1g");
  std::map<std::string, std::string> made;
  for (const auto& [name, text] : Texts()) made[name] = std::to_string(ImportEverything(text));
  if (getenv("VANTREL_WRITE_IMPORT_DIGESTS") != nullptr) {
    std::ofstream out(kDigests);
    for (const auto& [name, value] : made) out << name << " " << value << "\n";
    GTEST_SKIP() << "recorded " << made.size() << " digests";
  }
  const std::map<std::string, std::string> recorded = Recorded();
  EXPECT_GT(recorded.size(), 40u) << kDigests;
  for (const auto& [name, value] : made) {
    auto found = recorded.find(name);
    EXPECT_TRUE(found != recorded.end() && found->second == value) << name << " reads otherwise than recorded";
  }
}

}  // namespace
