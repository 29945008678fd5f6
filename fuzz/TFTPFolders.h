#ifndef VANTREL_FUZZ_TFTPFOLDERS_H
#define VANTREL_FUZZ_TFTPFOLDERS_H

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "base/cpConfig.h"

// A private pair of TFTP folders (staging and control), made once and named
// by the setting that moves both.
inline void UseTemporaryTFTPFolders() {
  static bool done = false;
  if (done) return;
  done = true;
  char pattern[] = "/tmp/vantrel-tftp-fuzz.XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  for (const char* folder : {"/tftp", "/tftpcontrol"}) mkdir((std::string(pattern) + folder).c_str(), 0755);
  gConfig.SetConfigValue("tftpRootDir", pattern);
}

#endif
