// A web-service request run by the web server makes way for pages: it lowers
// its own scheduling priority before any other work; pages and the command
// line keep theirs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "app/CgiMain.h"
#include "tests/base/ChildProcess.h"

namespace {

// The nice value a fresh process has after LowerWebServicePriority under
// this environment (nullptr: the variable unset).
std::string NiceAfter(const char* gateway, const char* query) {
  ChildResult result = RunInChild([&] {
    setpriority(PRIO_PROCESS, 0, 0);
    unsetenv("GATEWAY_INTERFACE");
    unsetenv("QUERY_STRING");
    if (gateway != nullptr) setenv("GATEWAY_INTERFACE", gateway, 1);
    if (query != nullptr) setenv("QUERY_STRING", query, 1);
    LowerWebServicePriority();
    return std::to_string(getpriority(PRIO_PROCESS, 0));
  });
  return result.report;
}

TEST(WebServicePriorityTest, OnlyTheWebServicesPageYields) {
  const struct {
    const char* gateway;
    const char* query;
    const char* nice;
  } kCases[] = {
      {"CGI/1.1", "page=wsapi", "10"},
      {"CGI/1.1", "x=1&page=wsapi", "10"},
      {"CGI/1.1", "page=wsapi&x=1", "10"},
      {"CGI/1.1", "page=wsdl", "0"},
      {"CGI/1.1", "page=editacl&aclid=1", "0"},
      {"CGI/1.1", "page=wsapix", "0"},
      {"CGI/1.1", "xpage=wsapi", "0"},
      {"CGI/1.1", "", "0"},
      {"CGI/1.1", nullptr, "0"},
      // The command line, whatever its environment holds.
      {nullptr, "page=wsapi", "0"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.nice, NiceAfter(c.gateway, c.query)) << (c.gateway ? c.gateway : "-") << " "
                                                     << (c.query ? c.query : "-");
  }
}

}  // namespace
