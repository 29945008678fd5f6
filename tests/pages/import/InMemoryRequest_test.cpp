// A page of this area run for a request built in memory: what it reads of
// the request is what the test handed it.
#include <gtest/gtest.h>

#include <string>

#include "pages/import/EditTracker.h"
#include "tests/pages/common/InMemoryPage.h"

namespace {

TEST_F(InMemoryRequestTest, ThePageReadsTheRequestHandedIn) {
  const std::string page = RunInMemory(EditTracker, "page=edittracker&tracker=987654");
  EXPECT_NE(std::string::npos, page.find("Tracker id 987654 not found")) << page;
}

}  // namespace
