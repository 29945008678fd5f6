#include "web/PostRedirect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "records/LoginState.h"
#include "tests/base/TestBaseDir.h"
#include "tests/web/WebTest.h"
#include "web/CgiEnv.h"

namespace {

const char kWholePage[] =
    "Content-type: text/html\nSet-Cookie: shade=teal\n\n<!DOCTYPE html>\n<html><body>Entry added</body></html>\n";

// A request of this process: its method, query and fetch mode, for a session.
void Arrive(const char* method, const std::string& query, const char* session, const char* mode = "navigate") {
  SetCurrentLogin("alice", session, "token");
  const std::string methodLine = std::string("REQUEST_METHOD=") + method;
  const std::string queryLine = "QUERY_STRING=" + query;
  const std::string modeLine = std::string("HTTP_SEC_FETCH_MODE=") + mode;
  ASSERT_TRUE(ParseEnvironment(gCgiEnv, {methodLine.c_str(), queryLine.c_str(), modeLine.c_str()}));
}

// The answer a post whose page writes answer gets.
std::string Posted(const std::string& query, const std::string& answer, const char* mode = "navigate") {
  return StdoutOfChild([&] {
    Arrive("POST", query, "session-a", mode);
    const Request request = CgiRequest();
    if (PostRedirectApplies(request)) return RunWithPostRedirect(request, [&] { fputs(answer.c_str(), stdout); });
    fputs(answer.c_str(), stdout);
  });
}

// The address a redirect answer leads to, without "vantrel?".
std::string Location(const std::string& answer) {
  const size_t at = answer.find("Location: vantrel?");
  if (at == std::string::npos) return "";
  const size_t start = at + strlen("Location: vantrel?");
  return answer.substr(start, answer.find('\n', start) - start);
}

// A GET of the address: the kept answer when it is shown, else "<afresh: query>".
std::string Shown(const std::string& query, const char* session) {
  return StdoutOfChild([&] {
    Arrive("GET", query, session);
    if (!ShowKeptAnswer(CgiRequest())) printf("<afresh: %s>", gCgiEnv.GetItemsForLink(nullptr, nullptr).c_str());
  });
}

// A page a browser posted to answers with a redirect to its own address
// without the action; that address shows the post's page, cookies apart,
// as often as it is read, to the session that posted only.
TEST(PostRedirect, APostedPageIsKeptAndShownAtAnAddressWithoutItsAction) {
  TestBaseDir();  // the installation whose tmp folder keeps the answers
  const std::string answer = Posted("page=editacl&aclid=7&action=insert&token=", kWholePage);
  EXPECT_EQ(0u, answer.find("Status: 303 See Other\nSet-Cookie: shade=teal\nLocation: vantrel?")) << answer;
  const std::string address = Location(answer);
  ASSERT_NE(std::string::npos, address.find("page=editacl&aclid=7&shown=")) << answer;
  EXPECT_EQ(std::string::npos, address.find("action")) << address;
  EXPECT_EQ(std::string::npos, answer.find("Entry added")) << answer;

  const std::string kept = "Content-type: text/html\n\n<!DOCTYPE html>\n<html><body>Entry added</body></html>\n";
  EXPECT_EQ(kept, Shown(address, "session-a"));
  EXPECT_EQ(kept, Shown(address, "session-a"));  // a reload
  EXPECT_EQ("<afresh: page=editacl&aclid=7>", Shown(address, "session-b"));
  const std::string id = address.substr(address.find("shown=") + strlen("shown="));
  // Another id of the same length: the first digit changed.
  const std::string other = (id[0] == '0' ? "1" : "0") + id.substr(1);
  EXPECT_EQ("<afresh: page=editacl&aclid=7>", Shown("page=editacl&aclid=7&shown=" + other, "session-a"));

  // The next post's answer takes the place of the last.
  const std::string next = Location(Posted("page=editacl&aclid=7&action=insert", kWholePage));
  EXPECT_EQ("<afresh: page=editacl&aclid=7>", Shown(address, "session-a"));
  EXPECT_EQ(kept, Shown(next, "session-a"));
}

// Answers that are no whole page of the site go out as the page wrote them.
TEST(PostRedirect, OtherAnswersGoOutAsWritten) {
  const struct {
    const char* what;
    const char* query;
    std::string answer;
    const char* mode;
  } cases[] = {
      {"a redirect of the page's own", "page=lists&action=Save", "Location: vantrel?page=lists\n\n", "navigate"},
      {"a status", "page=lists&action=Save", "Status: 409 Conflict\nContent-type: text/plain\n\nchanged", "navigate"},
      {"a download", "page=export&action=csv", "Content-type: text/csv\n\n<html>,1\n", "navigate"},
      {"a fragment", "page=lists&action=x", "Content-type: text/html\n\n0!##!2!##!Note('x')", "navigate"},
      {"a script's request", "page=lists&action=x", kWholePage, "cors"},
      {"a background poll", "page=bg&token=abc123", kWholePage, "navigate"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.answer, Posted(c.query, c.answer, c.mode)) << c.what;
}

}  // namespace
