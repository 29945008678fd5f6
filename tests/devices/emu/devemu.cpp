// devemu: a network device's command line for the device test bench. sshd
// runs it as the forced command of a device address:
//   devemu --family ios --scenarios DIR [--override FILE] [--received FILE]
// It speaks DIR/<family>.scn, or the override file when that exists. An scp
// copy (-t or -f) to or from the device is passed to the real scp, so files
// land in the login account's home as on a device's flash.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/devices/emu/Emulator.h"
#include "tests/devices/emu/Scenario.h"
#include "tests/devices/emu/Transfer.h"

namespace {

int PassScpThrough(const char* command) {
  std::istringstream words(command);
  std::vector<std::string> argv;
  bool copy = false;
  for (std::string word; words >> word;) {
    copy = copy || word == "-t" || word == "-f";
    argv.push_back(word);
  }
  if (argv.empty() || argv[0] != "scp" || !copy) {
    fprintf(stderr, "devemu: command not supported: %s\n", command);
    return 1;
  }
  std::vector<char*> args;
  for (std::string& word : argv) args.push_back(&word[0]);
  args.push_back(nullptr);
  execv("/usr/bin/scp", args.data());
  perror("devemu: /usr/bin/scp");
  return 1;
}

// Echo and line editing are the emulator's own, as on a device.
void MakeTerminalRaw() {
  termios mode;
  if (!isatty(0) || tcgetattr(0, &mode) != 0) return;
  cfmakeraw(&mode);
  tcsetattr(0, TCSANOW, &mode);
}

}  // namespace

int main(int argc, char** argv) {
  // Run by ssh as the password helper of a copy the device makes.
  if (const char* password = AskPassText()) {
    printf("%s\n", password);
    return 0;
  }
  const char* command = getenv("SSH_ORIGINAL_COMMAND");
  if (command != nullptr && *command != '\0') return PassScpThrough(command);
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  std::string file = options["--scenarios"] + "/" + options["--family"] + ".scn";
  if (!options["--override"].empty() && access(options["--override"].c_str(), R_OK) == 0) file = options["--override"];
  Scenario scenario;
  std::string error;
  scenario.SetFileFolder(options["--scenarios"] + "/");
  if (!scenario.Load(file, error)) {
    fprintf(stderr, "devemu: %s\n", error.c_str());
    return 2;
  }
  MakeTerminalRaw();
  Emulator emulator(scenario, 0, 1, options["--received"]);
  return emulator.Run();
}
