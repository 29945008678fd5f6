#ifndef VANTREL_TESTS_BASE_TESTBASEDIR_H
#define VANTREL_TESTS_BASE_TESTBASEDIR_H

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/InstallPaths.h"

// The installation directory of the test program: tmp/ for the diff files and
// lock/ for the status daemon's socket, so that no test talks to the daemons
// of an installation on the machine. Set once, before anything asks.
// Removed with everything in it when the program ends.
inline const std::string& TestBaseDir() {
  struct Base {
    Base() {
      std::string pattern = "/tmp/vantrel-testbase.XXXXXX";
      if (mkdtemp(&pattern[0]) == nullptr) return;
      dir = pattern;
      for (const char* sub : {"/cgi-bin", "/tmp", "/lock"}) mkdir((dir + sub).c_str(), 0700);
      BaseDir((dir + "/cgi-bin/vantrel").c_str());
    }
    ~Base() {
      std::error_code ignored;
      if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
  };
  static Base base;
  return BaseDir(nullptr);
}

#endif  // VANTREL_TESTS_BASE_TESTBASEDIR_H
