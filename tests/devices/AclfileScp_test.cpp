// The forced command that keeps the file-transfer account to scp in its home.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/base/ChildProcess.h"
#include "tests/base/TempDir.h"

namespace {

std::string Script() {
  std::string data = VANTREL_TEST_DATA;
  return data.substr(0, data.rfind("/tests/data")) + "/tools/aclfile-scp.sh";
}

ChildResult RunAs(const std::string& home, const std::string& command) {
  return RunInChild([&] {
    setenv("HOME", home.c_str(), 1);
    setenv("SSH_ORIGINAL_COMMAND", command.c_str(), 1);
    // The sink's answers: go ahead, file header taken, file taken.
    std::string acks = home + "/.acks";
    std::ofstream(acks) << std::string(3, '\0');
    int in = open(acks.c_str(), O_RDONLY);
    dup2(in, 0);
    std::string script = Script();
    execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
    return std::string("cannot run the script");
  });
}

TEST(AclfileScp, OnlyPlainNamesInTheHomeAreCopied) {
  class TempDir home("vantrel-aclfile");
  std::ofstream(home.Path("0123abcd")) << "staged";
  struct Case {
    const char* command;
    bool served;
  } cases[] = {
      {"scp -f 0123abcd", true},
      {"scp -p -f -- 0123abcd", true},
      {"scp -t 0123abcd", true},
      {"sh", false},
      {"", false},
      {"scp -f ../0123abcd", false},
      {"scp -f /etc/shadow", false},
      {"scp -f .ssh", false},
      {"scp -f *", false},
      {"scp -f a;id", false},
      {"scp -r -t 0123abcd", false},
      {"scp -t -f 0123abcd", false},
      {"scp -f one two", false},
      {"scp 0123abcd", false},
      {"rsync --server . 0123abcd", false},
  };
  for (const Case& c : cases) {
    ChildResult result = RunAs(home.Dir(), c.command);
    bool refused = result.errors.find("only scp of a file") != std::string::npos;
    EXPECT_EQ(!refused, c.served) << c.command << ": " << result.errors;
  }
  // A fetch offers the staged file itself.
  ChildResult fetch = RunAs(home.Dir(), "scp -f 0123abcd");
  EXPECT_EQ(fetch.report.rfind("C0", 0), 0u) << fetch.report;
  EXPECT_NE(fetch.report.find(" 6 0123abcd\n"), std::string::npos) << fetch.report;
}

}  // namespace
