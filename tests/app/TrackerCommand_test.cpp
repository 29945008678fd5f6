#include <gtest/gtest.h>

#include <string>

#include "base/cpFile.h"
#include "tests/app/AppTest.h"

namespace {

using TrackerCommandTest = InstalledProgramTest;

// One change tracker cycle from the command line fails when the trackers
// cannot be read, and says why.
TEST_F(TrackerCommandTest, CycleWithoutDatabaseFails) {
  std::string config = "ProductName=Testbrand\nDatabaseType=postgres\nDatabaseAddress=" + mDir +
                       "/tmp\nDatabaseName=none\nDatabaseUser=none\nDatabasePassword=none\n";
  ASSERT_TRUE(cpWriteTextFile((mDir + "/vantrel.conf").c_str(), config.c_str()));
  ChildResult cycle = Run({"daemon", "test-tracker"});
  EXPECT_EQ(1, cycle.status) << cycle.report << cycle.errors;
  EXPECT_NE(std::string::npos, cycle.errors.find("Unable to load change trackers from database: ")) << cycle.errors;
}

}  // namespace
