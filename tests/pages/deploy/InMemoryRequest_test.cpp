// A page of this area run for a request built in memory: what it reads of
// the request is what the test handed it.
#include <gtest/gtest.h>

#include <string>

#include "pages/deploy/DepBrowserPage.h"
#include "tests/pages/common/InMemoryPage.h"

namespace {

TEST_F(InMemoryRequestTest, ThePageReadsTheRequestHandedIn) {
  const std::string page = RunInMemory(DepBrowserPage, "page=depbrowser&aclid=987654");
  EXPECT_NE(std::string::npos, page.find("Error loading list id 987654")) << page;
}

}  // namespace
