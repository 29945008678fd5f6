// A page of this area run for a request built in memory: what it reads of
// the request is what the test handed it.
#include <gtest/gtest.h>

#include <string>

#include "pages/admin/EditTestReportPage.h"
#include "tests/pages/common/InMemoryPage.h"

namespace {

TEST_F(InMemoryRequestTest, ThePageReadsTheRequestHandedIn) {
  const std::string page = RunInMemory(EditTestReportPage, "page=edittestreport&testreport=987654");
  EXPECT_NE(std::string::npos, page.find("Unable to load test report id 987654")) << page;
}

}  // namespace
