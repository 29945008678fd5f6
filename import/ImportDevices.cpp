/*
 * Runs the device import from the command line and reports its outcome. ImportDevices first
 * switches the process to the web server's account, then turns its words into an Options value and
 * one file name, and hands both to a DeviceImport, whose notes and errors it prints after the
 * parse. Bad usage at any point goes through ImportDevicesUsage, which does not return.
 */
#include "import/ImportDevices.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/WebUser.h"
#include "import/DeviceImport.h"

namespace {

// The options in the order SetOptions takes them.
struct Options {
  bool load = false;
  bool allInterfaces = false;
  bool listNameAsInterface = false;
  bool combine = false;
  bool namedSublists = false;
  bool overwrite = false;
};

// Every letter also means -l: any option asks for the configuration step.
void TakeLetter(Options& options, char letter) {
  options.load = true;
  switch (letter) {
    case 'l': break;
    case 'n': options.namedSublists = true; break;
    case 'o': options.overwrite = true; break;
    case 'c': options.combine = true; break;
    case 'i': options.allInterfaces = true; break;
    case 'a': options.listNameAsInterface = true; break;
    // An unknown letter ends the process here, so no import runs with only part of the letters
    // understood.
    default: ImportDevicesUsage();
  }
}

// With lines, writes the heading, the lines joined by line feeds and a blank line to the given
// stream.
void PrintLines(FILE* out, const char* heading, const cpStringArray& lines) {
  if (lines.empty()) {
    fputs("\n", stdout);
    return;
  }
  std::string joined;
  lines.Join(joined, "\n");
  fprintf(out, "%s\n%s\n\n", heading, joined.c_str());
}

}  // namespace

void ImportDevicesUsage() {
  fputs("\nUsage: vantrel [-lnocia] <filename>\n"
        "\t-l Load and Parse Configuration from Device\n"
        "\t\tDefault is to load device entries only to the database\n"
        "\t-n Use named ACL's and include named ACL as sublist in Interface ACL\n"
        "\t\tDefault is to load ACL's directly to Interface ACL\n"
        "\t-o Overwrite named ACL's\n"
        "\t\tDefault is to load named ACL's as new named ACL's\n"
        "\t-c Combine physical device interfaces when possible.\n"
        "\t\tDefault is to load each physical device interface separately\n"
        "\t-i Load all interfaces.\n"
        "\t\tDefault is to load only interfaces with applied ACL's\n"
        "\t-a Use ACL name as the Interface name in the system.\n"
        "\t\tDefault is to use the device physical interface name\n\n",
        stderr);
  fputs(DeviceImport::Usage().c_str(), stderr);
  exit(2);
}

int ImportDevices(int argc, char** argv) {
  // The switch comes before the words are looked at, so a caller who cannot make it gets status 1
  // even when the usage is wrong too.
  if (!SetWebUser()) {
    fputs("Please run this command as root\nExiting...\n", stdout);
    exit(1);
  }
  Options options;
  std::string file;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    if (word[0] == '-') {
      // Letters may share a word or stand in several: "-no" and "-n -o" both set namedSublists,
      // overwrite and load. A lone "-" sets nothing.
      for (size_t letter = 1; letter < word.size(); ++letter) TakeLetter(options, word[letter]);
    } else if (file.empty()) {
      file = word;
    } else {
      // A second file name is bad usage; options may still follow the first one.
      ImportDevicesUsage();
    }
  }
  if (file.empty()) ImportDevicesUsage();
  // The options have to be set before ParseFile, which does the work under them.
  DeviceImport import;
  import.SetOptions(options.load, options.allInterfaces, options.listNameAsInterface, options.combine,
                    options.namedSublists, options.overwrite);
  int result = 0;
  if (import.ParseFile(file)) {
    fputs("\nDevice input file parsed.", stdout);
  } else {
    fputs("\nCould not import devices.", stderr);
    result = 1;
  }
  fputs("\n\n", stdout);
  PrintLines(stdout, "Notes:", import.Notes());
  PrintLines(stderr, "Warnings / Errors", import.Errors());
  fflush(stdout);
  return result;
}
