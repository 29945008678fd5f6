#include "app/CommandLine.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/CommandHelp.h"
#include "base/cpProcess.h"
#include "base/cpSort.h"

namespace {

// How many leading characters name shares with word, looking at no more than
// the word's length.
size_t SharedPrefix(const std::string& word, const std::string& name) {
  size_t count = 0;
  while (count < word.size() && count < name.size() && word[count] == name[count]) ++count;
  return count;
}

// Takes the entries of argv from index on out of the list.
void RemoveArguments(int& argc, char** argv, int index, int count) {
  for (int i = index; i + count <= argc; ++i) argv[i] = argv[i + count];
  argc -= count;
}

int NotBuilt(const std::string& word) {
  fprintf(stderr, "vantrel: the %s command is not part of this build\n", word.c_str());
  return 1;
}

}  // namespace

int strcasecmp(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()); }

void CompleteCommandName(std::string& word) {
  std::vector<std::string> names;
  for (const CommandHelpRow* row = kCommandHelp; row->name != nullptr; ++row) names.push_back(row->name);
  std::sort(names.begin(), names.end());
  size_t best = 0;
  std::string common;
  for (const std::string& name : names) {
    size_t count = SharedPrefix(word, name);
    if (count < best) break;
    if (count > best) {
      best = count;
      common = name;
    } else {
      common.resize(SharedPrefix(common, name));
    }
  }
  if (best >= word.size()) word = common;
}

void StripListOption(std::string& value, int& argc, char** argv) {
  for (int i = 1; i + 1 < argc;) {
    if (strcmp(argv[i], "-l") != 0) {
      ++i;
      continue;
    }
    value = argv[i + 1];
    RemoveArguments(argc, argv, i, 2);
  }
}

int RunCommandLine(int argc, char** argv, char** envp, const CommandEntries& entries) {
  if (argc < 2) Usage(nullptr);
  std::string word = argv[1];
  CompleteCommandName(word);
  argv[1] = strdup(word.c_str());
  SetupProcTitle(argc, argv, envp);
  int restCount = argc - 2;
  char** rest = argv + 2;
  // Its -l is an option letter of its own, never followed by a list name.
  if (word == "importdevices") return entries.importDevices ? entries.importDevices(restCount, rest) : NotBuilt(word);
  std::string listValue;
  StripListOption(listValue, argc, argv);
  restCount = argc - 2;
  if (word == "daemon") return entries.daemon ? entries.daemon(restCount, rest, envp) : NotBuilt(word);
  if (word == "user") return entries.user ? entries.user(restCount, rest) : NotBuilt(word);
  if (word == "help") {
    PrintHelp(argc > 2 ? argv[2] : nullptr);
    return 2;
  }
  if (word == "update") return entries.update ? entries.update(restCount, rest) : NotBuilt(word);
  if (word == "version" || strcasecmp(word, "-v") == 0) {
    PrintVersion();
    return 0;
  }
  if (word == "build") {
    fputs(cpGetSvnRevision(), stdout);
    return 0;
  }
  if (entries.miscTools == nullptr) Usage(nullptr);
  return entries.miscTools(argc, argv, listValue);
}
