// A page of this area run for a request built in memory: what it reads of
// the request is what the test handed it.
#include <gtest/gtest.h>

#include <string>

#include "pages/graphical/GraphicalPage.h"
#include "tests/pages/common/InMemoryPage.h"

namespace {

TEST_F(InMemoryRequestTest, ThePageReadsTheRequestHandedIn) {
  const std::string page = RunInMemory(GraphicalPage, "page=graphical&item=nosuchitem");
  EXPECT_NE(std::string::npos, page.find("The graphical view has no item \"nosuchitem\"")) << page;
}

}  // namespace
