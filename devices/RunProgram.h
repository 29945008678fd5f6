#ifndef VANTREL_DEVICES_RUNPROGRAM_H
#define VANTREL_DEVICES_RUNPROGRAM_H

#include <string>
#include <vector>

#include "base/Result.h"

// The pump between an external program (ssh, scp) and the code that talks to
// it. Called once per pass of the runner's loop, at least every 250 ms while
// the program is silent:
//   received, receivedLength  what the program wrote to its standard output
//                             since the last call (at most 65536 bytes,
//                             NUL-terminated); 0 when nothing came
//   input, inputSpace         where the callback may put bytes for the
//                             program's standard input, and how many fit
//   inputLength               set to 0 before the call; the callback stores
//                             how many bytes it put there
// Answers: 0 go on; 1 success reached (the run answers 0 whatever follows);
// 2 close the program's input once the pending bytes are written; negative:
// abort (the program receives SIGTERM). An abort is an order to the pump,
// not the reason: a callback that aborts keeps why for its own caller.
constexpr int kRunAbort = -1;
typedef int (*RunCallback)(void* context, char* received, unsigned long receivedLength, unsigned long inputSpace,
                           char* input, unsigned long* inputLength);

// Set in the command-line tool and the daemons: programs then run in a
// session of their own, away from any controlling terminal.
extern bool gSshFromCommandLine;
void SetSshModeFromCommandLine();

// Runs argv (argv[0] the program's path, no PATH search) with three pipes,
// the password handed over through the askpass script, and pumps its output
// and input through callback. Ok on success (or success reached), its note
// what the program wrote to its standard error; failed otherwise, its
// message that text. status, when given, receives 0 on success, the
// program's exit status 1-255 (255 also when it could not start), -1 when a
// signal ended it, 2 when the run could not be set up, -2 when a pipe failed
// and no ended program was seen.
Result RunProgram(const std::vector<std::string>& argv, const char* password, RunCallback callback, void* context,
                  int* status = nullptr);

#endif
