// A page of this area run for a request built in memory: what it reads of
// the request is what the test handed it.
#include <gtest/gtest.h>

#include <string>

#include "pages/network/EditDevicePage.h"
#include "tests/pages/common/InMemoryPage.h"

namespace {

TEST_F(InMemoryRequestTest, ThePageReadsTheRequestHandedIn) {
  const std::string page = RunInMemory(EditDevicePage, "page=editdevice&device=987654");
  EXPECT_NE(std::string::npos, page.find("Device id 987654 not found")) << page;
}

}  // namespace
