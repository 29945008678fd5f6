#include "pages/common/ManualPage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/cpFile.h"
#include "tests/base/TestBaseDir.h"
#include "tests/web/WebTest.h"
#include "web/Request.h"

namespace {

// The page as the installation serves it: the manual of the source tree (or
// none) in the templates folder, inside a frame that shows body and errors.
std::string ServedManual(bool installed) {
  const std::string folder = TestBaseDir() + "templates";
  mkdir(folder.c_str(), 0700);
  EXPECT_TRUE(cpWriteTextFile((folder + "/template.html").c_str(), "ERR:<!--ERRORS-->|BODY:<!--CONTENT-->"));
  unlink(ManualPath().c_str());
  std::string manual;
  if (installed) {
    EXPECT_TRUE(cpReadTextFile(manual, std::string(VANTREL_TEST_DATA) + "/../../templates/manual.html"));
    EXPECT_TRUE(cpWriteTextFile(ManualPath().c_str(), manual.c_str()));
  }
  return StdoutOfChild([] {
    OwnRequest own;
    ManualPage(own.request);
  });
}

// The guide covers each task a new user meets, under the product's name.
TEST(ManualPageTest, TheInstallationServesTheGuideOfTheTasks) {
  const std::string page = ServedManual(/*installed=*/true);
  for (const char* section : {"Logging in and out", "Adding a device and its interfaces", "Importing lists",
                              "Editing a list", "Approving changes", "Deploying", "Reading history and logs",
                              "Rolling back", "<h1>User Manual</h1>"}) {
    EXPECT_NE(std::string::npos, page.find(section)) << section << "\n" << page;
  }
  EXPECT_EQ(std::string::npos, page.find("<!--PRODUCTNAME-->")) << page;
  EXPECT_EQ(std::string::npos, page.find("not installed")) << page;
}

TEST(ManualPageTest, AMissingManualIsSaidSo) {
  EXPECT_NE(std::string::npos, ServedManual(/*installed=*/false).find("The user manual is not installed"));
}

}  // namespace
