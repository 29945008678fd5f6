#ifndef VANTREL_BASE_CPPIPECHILD_H
#define VANTREL_BASE_CPPIPECHILD_H

#include <string>

#include "base/cpStringArray.h"

class cpBuffer;

// Running another program (or a function) in a child process and waiting for it.
// Result codes of pipechild, pipetochild and PipeChild:
//   0  the child exited with status 0 and nothing failed before
//  -1  the child exited with a nonzero status or was ended by a signal
//  -2  a pipe, descriptor, read, write or fork operation failed
//   1  SIGCHLD could not be blocked; nothing was started
//   2  the pipes could not be made; nothing was started
// SIGCHLD stays blocked from before the fork until the child is reaped, so the
// process-wide reaper cannot take its status first.

// The child that pipechild or pipetochild is running; -1 between runs.
extern int gPipeChildPid;

// Runs path (no PATH search) with the input on its standard input and appends
// everything it writes to standard output and standard error to out. A null
// input counts as none.
int pipechild(cpBuffer& out, const char* path, char* const argv[], const unsigned char* input,
              unsigned int length);

// Runs path with the input on its standard input, standard error on /dev/null
// and standard output inherited.
int pipetochild(const char* path, char* const argv[], const unsigned char* input, unsigned int length);

// Runs func(arg) in a child detached from our descriptors and returns its
// result as the child's exit status (0 to 255); 1 when the child could not be
// run or did not exit normally.
int forkfunc(int (*func)(void*), void* arg);

// Runs a program as forkfunc does: its exit status, or 1 when it could not start.
int execchild(const char* path, char* const argv[]);

// A program run as pipechild runs it, quietly: the array is the argument vector
// (element 0 the name the program sees). With no program path element 0 is
// taken, and the program is looked up through PATH.
class PipeChild : public cpStringArray {
 public:
  PipeChild() {}
  ~PipeChild() override {}

  int Run(cpBuffer& out, const cpBuffer& in);
  int Run();
  int PipeTo(const cpBuffer& in);
  int PipeFrom(cpBuffer& out);
  // The output string ends at the first NUL of the output.
  int Run(std::string& out, const std::string& in);
  int PipeTo(const std::string& in);
  int PipeFrom(std::string& out);

  void SetProgram(const std::string& path) { mProgram = path; }
  // A child still running after this many seconds is killed and the run
  // answers -1; 0 (the default) lets it run as long as it takes.
  void SetTimeLimit(int seconds) { mTimeLimit = seconds; }
  const std::string& Program() const { return mProgram; }

 private:
  int Start(const unsigned char* input, unsigned int length, cpBuffer* out);

  std::string mProgram;
  int mTimeLimit = 0;
};

#endif
