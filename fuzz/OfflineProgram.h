#ifndef VANTREL_FUZZ_OFFLINEPROGRAM_H
#define VANTREL_FUZZ_OFFLINEPROGRAM_H

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "base/InstallPaths.h"
#include "base/cpConfig.h"

// Targets whose readers go on to the database or a daemon run the program
// from a private base folder (its run, lock and temporary folders empty, so
// no daemon answers) with a database whose socket folder does not exist, so
// that every load and save fails at once instead of waiting.
inline void UseOfflineProgram() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/vantrel-offline-fuzz.XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  const std::string dir = pattern;
  for (const char* folder : {"/cgi-bin", "/tmp", "/run", "/lock"}) mkdir((dir + folder).c_str(), 0700);
  BaseDir((dir + "/cgi-bin/vantrel").c_str());
  gConfig.SetConfigValue("DatabaseAddress", "/nonexistent/vantrel-fuzz");
}

#endif
