/*
 * Checks how the program's command line is taken apart: completing a shortened command word,
 * removing "-l" pairs, choosing the entry point and answering the version words. The dispatch
 * tests pass RunCommandLine a table of recorders instead of the real commands. Each recorder
 * leaves its name and arguments in the shared gCalled, which a test must clear before every call.
 * The last test fixes the order in which the stored record types are registered.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/RegisterAllSchema.h"
#include "base/cpSort.h"
#include "base/cpStringArray.h"
#include "db/Schema.h"

namespace {

// Several names may share a beginning and one is still chosen: "sy" becomes sync although syncall
// and syncstatus start the same way. Case counts, and a word that is not completed, such as "da"
// or "syncx", comes back unchanged.
TEST(CommandLine, CompletesAWordToTheNamesItBegins) {
  const struct {
    const char* word;
    const char* completed;
  } cases[] = {
      {"ver", "version"},  {"sy", "sync"},       {"sync", "sync"},   {"syncs", "syncstatus"}, {"create", "create"},
      {"createl", "createlist"}, {"da", "da"},   {"dae", "daemon"},  {"g", "get"},            {"del", "del"},
      {"importd", "importdevices"}, {"Version", "Version"}, {"syncx", "syncx"}, {"-V", "-V"}, {"x", "xml"}, {"z", "z"}, {"", ""},
  };
  for (const auto& c : cases) {
    std::string word = c.word;
    CompleteCommandName(word);
    EXPECT_EQ(c.completed, word) << c.word;
  }
}

// The arguments as one text, for comparing argument vectors.
std::string Joined(int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += (i ? " " : "") + std::string(argv[i]);
  return text;
}

// An argument vector the code under test may rearrange.
struct Arguments {
  explicit Arguments(const std::string& line) {
    std::istringstream words(line);
    for (std::string word; words >> word;) texts.push_back(word);
    // The pointers are taken in a second loop, once texts has stopped growing. Growing the vector
    // can move the strings and leave earlier pointers dangling. For the same reason a copy of this
    // struct would still point into the original's texts.
    for (std::string& text : texts) pointers.push_back(&text[0]);
    // As in main, a null pointer follows the last argument, and Count leaves it out.
    pointers.push_back(nullptr);
  }
  int Count() const { return static_cast<int>(texts.size()); }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

// "-l" takes whatever word follows as its value, even another "-l". In "-l -l -l x" the first pair
// has the value "-l" and the second has "x", which wins. A "-l" at the very end has no value and
// stays an ordinary word.
TEST(CommandLine, StripsListOptionPairsAndKeepsTheLastValue) {
  const struct {
    const char* line;
    const char* left;
    const char* value;
  } cases[] = {
      {"vantrel sync -l x eth0", "vantrel sync eth0", "x"},
      {"vantrel -l a sync -l b eth0", "vantrel sync eth0", "b"},
      {"vantrel sync eth0 -l", "vantrel sync eth0 -l", ""},
      {"vantrel -l -l -l x", "vantrel", "x"},
      {"vantrel sync eth0", "vantrel sync eth0", ""},
  };
  for (const auto& c : cases) {
    Arguments arguments(c.line);
    int argc = arguments.Count();
    std::string value;
    StripListOption(value, argc, arguments.pointers.data());
    EXPECT_EQ(c.left, Joined(argc, arguments.pointers.data())) << c.line;
    EXPECT_EQ(c.value, value) << c.line;
    // The shortened vector must again end in a null pointer, at its new count.
    EXPECT_EQ(nullptr, arguments.pointers[static_cast<size_t>(argc)]) << c.line;
  }
}

// What the entry points were called with: the entry's name, its arguments
// and, for the maintenance commands, the "-l" value.
std::string gCalled;

int Record(const char* entry, int argc, char** argv, const std::string& extra = "") {
  gCalled = std::string(entry) + ": " + Joined(argc, argv) + extra;
  // A number other than 0, so the tests can tell that RunCommandLine passes on the entry's own
  // status.
  return 7;
}

// The entries are matched by position, so their order has to follow the members of CommandEntries.
const CommandEntries kRecorders = {
    [](int argc, char** argv, char**) { return Record("daemon", argc, argv); },
    [](int argc, char** argv) { return Record("user", argc, argv); },
    [](int argc, char** argv) { return Record("update", argc, argv); },
    [](int argc, char** argv) { return Record("importdevices", argc, argv); },
    [](int argc, char** argv, const std::string& value) { return Record("misc", argc, argv, " | " + value); },
};

// The misc entry gets the whole vector, with the program name and the completed word. The other
// four get only what follows the command word: "vantrel dae start" reaches the daemon entry as
// "start".
TEST(CommandLine, DispatchesTheCompletedWord) {
  const struct {
    const char* line;
    const char* called;
  } cases[] = {
      {"vantrel sync -l x eth0", "misc: vantrel sync eth0 | x"},
      {"vantrel sy eth0", "misc: vantrel sync eth0 | "},
      {"vantrel sync eth0 -l", "misc: vantrel sync eth0 -l | "},
      {"vantrel Version", "misc: vantrel Version | "},
      {"vantrel da", "misc: vantrel da | "},
      // The completed word decides even when "-l" moved another into its place.
      {"vantrel -l x sync", "misc: vantrel sync | x"},
      {"vantrel dae start", "daemon: start"},
      {"vantrel us add bob -l x", "user: add bob"},
      {"vantrel up check", "update: check"},
      {"vantrel importd devices.tsv", "importdevices: devices.tsv"},
      // Its -l is an option letter: the file name after it stays.
      {"vantrel importdevices -l devices.tsv", "importdevices: -l devices.tsv"},
  };
  for (const auto& c : cases) {
    Arguments arguments(c.line);
    // Without this, a case that called no entry could pass on the text left by the one before.
    gCalled.clear();
    EXPECT_EQ(7, RunCommandLine(arguments.Count(), arguments.pointers.data(), environ, kRecorders)) << c.line;
    EXPECT_EQ(c.called, gCalled) << c.line;
  }
}

// "build" prints the bare revision without a line end, while the other words print a full line.
// Further words such as "extra" are ignored.
TEST(CommandLine, VersionWordsPrintTheVersionAndTouchNoEntry) {
  const std::string revision = cpGetSvnRevision();
  const struct {
    const char* line;
    std::string printed;
  } cases[] = {
      {"vantrel ver", "Quorvex Build " + revision + "\n"},
      {"vantrel -V", "Quorvex Build " + revision + "\n"},
      {"vantrel -v extra", "Quorvex Build " + revision + "\n"},
      {"vantrel build", revision},
  };
  for (const auto& c : cases) {
    Arguments arguments(c.line);
    gCalled.clear();
    testing::internal::CaptureStdout();
    int status = RunCommandLine(arguments.Count(), arguments.pointers.data(), environ, kRecorders);
    // Reading the captured text also ends the capture, which must happen before the next case
    // starts another.
    EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout()) << c.line;
    EXPECT_EQ(0, status) << c.line;
    EXPECT_EQ("", gCalled) << c.line;
  }
}

// The names are compared as one joined text, so a type that is added, dropped or moved in
// RegisterAllSchema makes this fail.
TEST(CommandLine, RegistersTheStoredRecordTypesInOrder) {
  SchemaFactory factory;
  RegisterAllSchema(factory);
  cpStringArray types;
  factory.EnumTypes(types);
  std::string names;
  types.Join(names, " ");
  EXPECT_EQ("devices interfaces schedules lists groups", names);
}

}  // namespace
