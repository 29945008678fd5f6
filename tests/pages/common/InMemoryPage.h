#ifndef VANTREL_TESTS_PAGES_COMMON_INMEMORYPAGE_H
#define VANTREL_TESTS_PAGES_COMMON_INMEMORYPAGE_H

#include <sys/stat.h>

#include <sstream>
#include <string>

#include "base/cpFile.h"
#include "tests/base/TestBaseDir.h"
#include "tests/records/RecordsTest.h"
#include "tests/web/CapturedStdout.h"
#include "tests/web/WebTest.h"
#include "web/CgiPage.h"
#include "web/Pages.h"
#include "web/Request.h"

// A page template of the frame's markers alone, so that an answer shows its
// errors and body plainly.
inline bool UsePlainTemplate() {
  const std::string folder = TestBaseDir() + "templates";
  mkdir(folder.c_str(), 0700);
  return cpWriteTextFile((folder + "/template.html").c_str(), "ERR:<!--ERRORS-->|BODY:<!--CONTENT-->");
}

// The whole answer of a page run for a request built in memory from the
// query and the body (a POST when there is one): no CGI process, and nothing
// of the process's own request read by the page.
inline std::string RunInMemory(void (*entry)(Request&), const std::string& query, const std::string& post = "") {
  OwnRequest own;
  const std::string line = "QUERY_STRING=" + query;
  ParseEnvironment(own.env, {line.c_str(), post.empty() ? "REQUEST_METHOD=GET" : "REQUEST_METHOD=POST"});
  own.post.ParseString(post);
  CgiPage::ResetProcessHeader();
  std::ostringstream rendered;
  Pages::SetDefaultOutputStream(&rendered);
  const std::string written = CapturingStdout([&] { entry(own.request); });
  Pages::SetDefaultOutputStream(nullptr);
  return written + rendered.str();
}

// Each area's pages run in memory, over the test database, with the plain
// template.
class InMemoryRequestTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    ASSERT_TRUE(UsePlainTemplate());
  }
};

#endif
