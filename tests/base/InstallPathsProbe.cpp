// A fresh process for InstallPaths_test: the base directory is fixed once per
// process from the program's own path (argv[0], which the test chooses), so
// every case needs a process of its own. Prints one answer a line.
//
//   <program path> paths [another program path]   the base (before and after
//                                                  a later call) and its paths
//   <program path> write                           two temporary files holding
//                                                  "body" and an empty one
//   <program path> remove <path>...                RemoveTempFile of each path
#include <cstdio>
#include <cstring>
#include <string>

#include "base/InstallPaths.h"
#include "base/RunTime.h"
#include "base/cpBuffer.h"

namespace {

int PrintPaths(const char* later) {
  printf("%s\n", BaseDir(nullptr).c_str());
  if (later != nullptr) printf("%s\n", BaseDir(later).c_str());
  for (const std::string& path : {LockDir(), TempDir(), DaemonPidFile(), DeviceDumpFile(17),
                                  GetRebrandFile("login.html"), ConfigFile()})
    printf("%s\n", path.c_str());
  return 0;
}

int WriteFiles() {
  cpBuffer data;
  data = "body";
  std::string paths[3];
  Result written = WriteTempFile(paths[0], "vantrel-probe-", data);
  if (written.IsOk()) written = WriteTempFile(paths[1], "vantrel-probe-", data);
  if (written.IsOk()) written = MakeEmptyTempFile(paths[2], "vantrel-probe-");
  for (const std::string& path : paths) printf("%s\n", path.c_str());
  if (!written.IsOk()) fprintf(stderr, "%s\n", written.Message().c_str());
  return written.IsOk() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  BaseDir(argv[0]);
  if (argc >= 2 && strcmp(argv[1], "paths") == 0) return PrintPaths(argc >= 3 ? argv[2] : nullptr);
  if (argc >= 2 && strcmp(argv[1], "write") == 0) return WriteFiles();
  if (argc >= 2 && strcmp(argv[1], "remove") == 0) {
    for (int i = 2; i < argc; ++i) RemoveTempFile(argv[i]);
    return 0;
  }
  return 2;
}
