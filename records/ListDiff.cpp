#include "records/ListDiff.h"

#include <cctype>

#include "acl/ACLList.h"
#include "base/InstallPaths.h"
#include "base/cpBuffer.h"
#include "base/cpLog.h"
#include "base/cpPipeChild.h"

namespace {

const char kTempPrefix[] = "difftemp";

// Runs a program found through PATH with the given arguments.
int RunProgram(cpBuffer& out, std::initializer_list<const char*> argv) {
  PipeChild child;
  for (const char* arg : argv) child.PushCopy(arg);
  return child.PipeFrom(out);
}

}  // namespace

DiffTempFile::~DiffTempFile() {
  if (!mPath.empty()) RemoveTempFile(mPath);
}

bool DiffTempFile::Write(const cpBuffer& data) {
  std::string error;
  if (WriteTempFile(mPath, error, kTempPrefix, data)) return true;
  cpDebug("Could not write temporary file: %s", error.c_str());
  return false;
}

bool DiffTempFile::WriteList(ACLList& list) {
  cpBuffer text;
  return list.WriteForDiff(text) && Write(text);
}

bool ReverseListDiff(cpBuffer& out, ACLList& list, ACLList& previous) {
  DiffTempFile before;
  DiffTempFile after;
  if (!before.WriteList(previous) || !after.WriteList(list)) return false;
  int result = RunProgram(out, {"diff", "--", after.Path().c_str(), before.Path().c_str()});
  if (result == 0) return out.length() == 0;
  // diff's output and its complaints share the pipe: a difference in the
  // normal format always starts with a line number, a complaint never does.
  return result == -1 && out.length() > 0 && isdigit(out.data()[0]);
}

bool ApplyListPatch(const std::string& patchPath, const std::string& workingPath, std::string& message) {
  cpBuffer out;
  // -f never asks and never guesses a reversed patch; rejects are discarded.
  int result = RunProgram(out, {"patch", "-f", "-s", "--no-backup-if-mismatch", "--reject-file=-", "-i",
                                patchPath.c_str(), workingPath.c_str()});
  if (result == 0) return true;
  cpBuffer where;
  if (RunProgram(where, {"which", "patch"}) != 0)
    message = "Could not find 'patch' command: Contact your System Administrator";
  cpDebug("patch command failed");
  return false;
}
