// A page of this area run for a request built in memory: what it reads of
// the request is what the test handed it.
#include <gtest/gtest.h>

#include <string>

#include "pages/lists/EditService.h"
#include "tests/pages/common/InMemoryPage.h"

namespace {

TEST_F(InMemoryRequestTest, ThePageReadsTheRequestHandedIn) {
  const std::string page = RunInMemory(EditService, "page=editservice&aclid=987654");
  EXPECT_NE(std::string::npos, page.find("The requested list could not be loaded, id 987654")) << page;
}

}  // namespace
