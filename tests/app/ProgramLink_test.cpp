#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/base/ChildProcess.h"

namespace {

// The libraries the loader maps when the program starts, as it lists them
// instead of running the program.
std::string LibrariesAtStart() {
  ChildResult listed = RunInChild([] {
    setenv("LD_TRACE_LOADED_OBJECTS", "1", 1);
    execl(VANTREL_PROGRAM, VANTREL_PROGRAM, "version", static_cast<char*>(nullptr));
    return std::string("cannot run " VANTREL_PROGRAM);
  });
  EXPECT_EQ(0, listed.status) << listed.errors;
  return listed.report;
}

// Every request and command is a process of its own: the libraries only a
// few of them use (and the dozens those pull in) are opened on first use.
TEST(ProgramLink, StartsWithoutTheLibrariesOnlySomeProcessesUse) {
  const std::string libraries = LibrariesAtStart();
  ASSERT_NE(std::string::npos, libraries.find("libc.so")) << libraries;
  for (const char* name : {"libm.", "libpq.", "libcurl", "libarchive", "libxerces", "libldap", "libgssapi", "libkrb5",
                           "libsasl", "libgnutls", "libnghttp2", "libssh2"}) {
    EXPECT_EQ(std::string::npos, libraries.find(name)) << name << " in\n" << libraries;
  }
}

}  // namespace
