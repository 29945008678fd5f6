// The importdevices command run as the program itself: a device list file in,
// its report on standard output and standard error, its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/cpFile.h"
#include "tests/app/AppTest.h"

namespace {

using Texts = std::vector<std::string>;

// What the command writes for the notes and errors it collected.
std::string Joined(const Texts& lines) {
  // The newline goes before each line except the first, so the text has no trailing newline and
  // the callers add their own blank line. An empty list gives an empty string.
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}
// Builds the expected standard output. The errors count here only by being present or not, since
// their text goes to standard error: without errors one more newline closes the report. With no
// notes, a single newline stands in place of the whole Notes block.
std::string ReportOut(bool parsed, const Texts& notes, const Texts& errors) {
  std::string out = parsed ? "\nDevice input file parsed.\n\n" : "\n\n";
  out += notes.empty() ? "\n" : "Notes:\n" + Joined(notes) + "\n\n";
  if (errors.empty()) out += "\n";
  return out;
}
// Builds the expected standard error. The failure sentence has no newline of its own, so the
// "Warnings / Errors" heading follows it on the same line. A parsed file without errors gives an
// empty string.
std::string ReportErr(bool parsed, const Texts& errors) {
  std::string err = parsed ? "" : "\nCould not import devices.";
  if (!errors.empty()) err += "Warnings / Errors\n" + Joined(errors) + "\n\n";
  return err;
}

// Gives each test a way to hand the program an input file and to look up in the database what the
// run stored.
class ImportDevicesTest : public InstalledProgramTest {
 protected:
  // Each call makes a new file, devices1.tsv, devices2.tsv and so on, so a later case never
  // overwrites the input of an earlier one. The mode is set explicitly so that the file is
  // readable by other accounts whatever the umask.
  std::string WriteFile(const std::string& text) {
    std::string path = mDir + "/devices" + std::to_string(++mFiles) + ".tsv";
    EXPECT_TRUE(cpWriteTextFile(path.c_str(), text.c_str()));
    chmod(path.c_str(), 0644);
    return path;
  }
  // The stored device of that name: type, credential mode, login, timeout
  // and tracker interval.
  static std::string Stored(const std::string& name) {
    // concat_ws skips NULL values, so without the coalesce a missing login would drop its field
    // and shift the later ones; with it the result reads "0,0,,5 min,30 min". Two devices of one
    // name would show up joined by a semicolon. The tests expect an empty string when no such
    // device is stored.
    return Query("SELECT string_agg(concat_ws(',', mType, mAuthType, coalesce(mLoginName, ''), mTimeout, "
                 "mTrackerInterval), ';') FROM devices WHERE mName='" + name + "'");
  }
  // Files written so far in this test; googletest builds a new fixture for each test, so the
  // numbering starts again.
  int mFiles = 0;
};

TEST_F(ImportDevicesTest, DeviceListFilesAreReportedAndStored) {
  const struct {
    const char* name;
    std::string file;
    bool parsed;
    Texts notes;
    Texts errors;
    // An empty second value means the device must not be stored. Values kept from the file stay as
    // typed ("5 minutes"), while defaults and raised minimums use the short form: 30 seconds
    // becomes "1 min", an interval of 5 minutes becomes "10 min", and "junk" becomes "30 min".
    std::vector<std::pair<std::string, std::string>> stored;  // device name, Stored()
  } cases[] = {
      {"an empty file", "", false, {}, {"No devices found in input file"}, {}},
      {"only empty lines", "\n\r\n\r", false, {}, {"No devices found in input file"}, {}},
      {"type out of range", "12\tSSH\t10.1.1.1\tStatic\tadmin\t\t\tr12", false, {},
       {"12 is out of range", "Line 1 Failed", "No devices found in input file"}, {{"r12", ""}}},
      {"names in capitals match",
       "CISCO IOS\tssh\t10.1.1.2\tSTATIC\tadmin\tpw\ten\tupper",
       true, {"Device: upper saved"}, {}, {{"upper", "0,0,admin,5 min,30 min"}}},
      {"an empty type cell is guessed", "\t0\t10.1.1.3\tGlobal\tadmin\t\t\tguessed", true,
       {"Device: guessed saved"}, {"\"\" not found: guessing \"aruba\""}, {{"guessed", "6,1,admin,5 min,30 min"}}},
      {"bad credential mode and protocol fail their lines only",
       "0\t0\t10.1.1.4\t3\tadmin\t\t\tauth3\n0\t7\t10.1.1.5\t0\tadmin\t\t\tproto7\n"
       "Cisco PIX\tSSH+SCP\t10.1.1.6\tPrompt For Credentials\tadmin\t\t\tgood",
       true, {"Device: good saved"}, {"3 is out of range", "Line 1 Failed", "7 is out of range", "Line 2 Failed"},
       {{"auth3", ""}, {"proto7", ""}, {"good", "3,2,admin,5 min,30 min"}}},
      {"three cells", "0\t0\t10.1.1.7", true, {"Device: 10.1.1.7 saved"},
       {"\"\" not found: guessing \"static\""}, {{"10.1.1.7", "0,0,,5 min,30 min"}}},
      {"a name of only a slash, and folders", "0\t0\t10.1.1.8\t0\t\t\t\t/\n0\t0\t10.1.1.9\t0\t\t\t\t/My Folder/My Device",
       true, {"Device: 10.1.1.8 saved", "Device: My Folder/My Device saved"}, {},
       {{"10.1.1.8", "0,0,,5 min,30 min"}, {"My Folder/My Device", "0,0,,5 min,30 min"}}},
      {"durations under the minimum", "0\t0\t10.1.2.1\t0\t\t\t\tshort\t30 seconds\t5 minutes\n"
       "0\t0\t10.1.2.2\t0\t\t\t\tlong\t5 minutes\tjunk",
       true, {"Device: short saved", "Device: long saved"}, {},
       {{"short", "0,0,,1 min,10 min"}, {"long", "0,0,,5 minutes,30 min"}}},
      {"line numbers skip empty lines",
       "\n\n0\t0\t10.1.3.1\t0\t\t\t\tfirst\n\n0\t0\t10.1.3.2\t0\t\t\t\tsecond\n0\t0\tno such host!\t0\t\t\t\tthird",
       true, {"Device: first saved", "Device: second saved"},
       {"Invalid Device Address: no such host!", "Line 3 Failed"}, {{"third", ""}}},
      {"twelve cells", " 0 \t 0 \t 10.1.4.1 \t 0 \tadmin\tpw\ten\ttwelve\t10 minutes\t1 hour\textra\tmore", true,
       {"Device: twelve saved"}, {}, {{"twelve", "0,0,admin,10 minutes,1 hour"}}},
  };
  // The cases run one after another within a single test, so each uses device names of its own; a
  // repeated name could match a row left by an earlier case.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ChildResult result = Run({"importdevices", WriteFile(test.file)});
    EXPECT_EQ(test.parsed ? 0 : 1, result.status);
    EXPECT_EQ(ReportOut(test.parsed, test.notes, test.errors), result.report);
    EXPECT_EQ(ReportErr(test.parsed, test.errors), result.errors);
    for (const auto& device : test.stored) EXPECT_EQ(device.second, Stored(device.first)) << device.first;
  }
}

// The expected texts are spelled out here instead of built with ReportOut and ReportErr, so a
// mistake in those helpers cannot hide a change in the output.
TEST_F(ImportDevicesTest, TheReportIsWrittenByteForByte) {
  ChildResult clean = Run({"importdevices", WriteFile("0\t0\t10.1.5.1\t0\tadmin\t\t\texact\n")});
  EXPECT_EQ(0, clean.status);
  // The three closing newlines are two after the notes and one for the absence of errors.
  EXPECT_EQ("\nDevice input file parsed.\n\nNotes:\nDevice: exact saved\n\n\n", clean.report);
  EXPECT_EQ("", clean.errors);
  ChildResult none = Run({"importdevices", WriteFile("")});
  EXPECT_EQ(1, none.status);
  // Two newlines open the report of a failed run and one replaces the notes; the errors present
  // add nothing here.
  EXPECT_EQ("\n\n\n", none.report);
  EXPECT_EQ("\nCould not import devices.Warnings / Errors\nNo devices found in input file\n\n", none.errors);
  ChildResult missing = Run({"importdevices", mDir + "/no-such-file"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("\nCould not import devices.Warnings / Errors\nCould not read file: " + mDir + "/no-such-file\n\n",
            missing.errors);
}

TEST_F(ImportDevicesTest, BadUsagePrintsTheHelpAndEndsWithTwo) {
  // The file itself is valid, so a run that went on despite the bad usage would store the device
  // "never" and fail the last check.
  std::string file = WriteFile("0\t0\t10.1.6.1\t0\t\t\t\tnever\n");
  // Covers an unknown letter alone and after a valid one, two file names, and none at all. In the
  // last case "-" does not count as a file name.
  const std::vector<std::vector<std::string>> cases = {
      {"importdevices", "-x", file},
      {"importdevices", "-lx", file},
      {"importdevices", file, file},
      {"importdevices"},
      {"importdevices", "-l", "-"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(Shown(words));
    ChildResult result = Run(words);
    EXPECT_EQ(2, result.status);
    EXPECT_EQ("", result.report);
    // Position 0 means that nothing may come before the usage text on standard error.
    EXPECT_EQ(0u, result.errors.find("\nUsage: vantrel [-lnocia] <filename>\n\t-l Load and Parse Configuration from "
                                     "Device\n")) << result.errors;
    // Only these excerpts are compared, so the help text between them can change without failing
    // the test.
    for (const char* piece : {"\t\tDefault is to use the device physical interface name\n\nFile format is tab "
                              "delimited text. First 4 columns are required\nColumn 1: Type  (use name or number)\n"
                              "\t0: Cisco IOS\n",
                              "\t11: iptables\nColumn 2: Protocol (use name or number)\n",
                              "\t6: SSH+SCP Client\nColumn 3; Address or IP\n",
                              "\t2: Prompt For Credentials\nColumn 5: Login name\n",
                              "Column 8: Description  (ex: \"My Device\" or \"/My Folder/My Device\")\n"
                              "Column 9: Timeout (ex: \"5 minutes\")\n"
                              "Column 10: Change Tracker Interval (ex: \"5 minutes\")\n"})
      EXPECT_NE(std::string::npos, result.errors.find(piece)) << piece;
  }
  EXPECT_EQ("", Stored("never"));
}

// Every option letter, before or after the file name, also reads the
// configurations; a dummy device's holds no list.
TEST_F(ImportDevicesTest, EveryOptionLetterReadsTheConfigurations) {
  // A lone "-" is accepted but carries no letter, so it behaves like no option and reads nothing.
  const struct {
    std::vector<std::string> options;
    bool after;  // the options follow the file name
    bool read;
  } cases[] = {
      {{}, false, false},         {{"-"}, false, false},  {{"-n"}, false, true},
      {{"-c", "-a"}, true, true}, {{"-lno"}, false, true}, {{"-i"}, true, true},
  };
  int count = 0;
  for (const auto& test : cases) {
    // The number makes the names differ (dummy1, dummy2, ...), so each saved note and error can
    // only belong to its own case.
    std::string name = "dummy" + std::to_string(++count);
    std::string file = WriteFile("Dummy Device\t0\t127.0.0.1\t0\t\t\t\t" + name + "\n");
    std::vector<std::string> words = {"importdevices"};
    if (test.after) words.push_back(file);
    words.insert(words.end(), test.options.begin(), test.options.end());
    if (!test.after) words.push_back(file);
    SCOPED_TRACE(Shown(words));
    ChildResult result = Run(words);
    EXPECT_EQ(0, result.status) << result.errors;
    Texts errors;
    // A configuration without lists is reported as an error, yet the device stays saved and the
    // exit status is still 0.
    if (test.read) errors.push_back("No Lists found on device " + name);
    EXPECT_EQ(ReportOut(true, {"Device: " + name + " saved"}, errors), result.report);
    EXPECT_EQ(ReportErr(true, errors), result.errors);
  }
}

// The account is checked before the options are read, even a bad one.
TEST_F(ImportDevicesTest, AnOrdinaryUserIsTurnedAway) {
  std::string file = WriteFile("0\t0\t10.1.7.1\t0\t\t\t\tuser\n");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"importdevices", file}, std::vector<std::string>{"importdevices", "-x"}}) {
    SCOPED_TRACE(Shown(words));
    ChildResult result = Run(words, "", "nobody");
    // Status 1 and not the 2 of bad usage, also for "-x", shows that the run ended before the
    // options were looked at.
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("Please run this command as root\nExiting...\n", result.report);
  }
  // The first command line was complete and its file valid, so only the refused account keeps this
  // device from being stored.
  EXPECT_EQ("", Stored("user"));
}

}  // namespace
