#include "web/RequestMethod.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "tests/web/WebTest.h"

namespace {

// In a child: the body on standard input and the method and content type in
// the environment; prints whether the request goes on and the items "action"
// and "mName" as the pages would read them.
std::string ServedByMethod(const std::string& method, const std::string& contentType, const std::string& body) {
  return StdoutOfChild([&] {
    char path[] = "/tmp/vantrel-body.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return;
    close(fd);
    if (freopen(path, "rb", stdin) == nullptr) return;
    unlink(path);
    const std::string methodLine = "REQUEST_METHOD=" + method;
    const std::string typeLine = "CONTENT_TYPE=" + contentType;
    ParseEnvironment(gCgiEnv, {methodLine.c_str(), typeLine.c_str()});
    gCgiPost.clear();  // a fresh request, as the program starts it
    const bool goesOn = TakeInRequestBody();
    printf("%s|%s|%s", goesOn ? "on" : "refused", gCgiPost.GetItem("action", "-"), gCgiPost.GetItem("mName", "-"));
  });
}

const char kFormType[] = "application/x-www-form-urlencoded";

// A state change comes only by POST, where the token is checked: other
// methods are refused before their body is read, and the body of a GET or
// HEAD is never looked at.
TEST(RequestMethod, OnlyAPostBodyReachesThePages) {
  const std::string body = "action=Save&mName=x";
  EXPECT_EQ("on|Save|x", ServedByMethod("POST", kFormType, body));
  EXPECT_EQ("on|Save|x", ServedByMethod("post", kFormType, body));
  EXPECT_EQ("on|-|-", ServedByMethod("GET", kFormType, body));
  EXPECT_EQ("on|-|-", ServedByMethod("HEAD", kFormType, body));
  for (const char* method : {"PUT", "PATCH", "DELETE", "OPTIONS", "PROPFIND"}) {
    const std::string answer = ServedByMethod(method, kFormType, body);
    EXPECT_NE(std::string::npos, answer.find("Status: 405 Method Not Allowed\nAllow: GET, HEAD, POST\n")) << answer;
    EXPECT_NE(std::string::npos, answer.find("\n\nMethod not allowed\nrefused|-|-")) << answer;
  }
}

TEST(RequestMethod, APostReadsTheBodyAsItsContentTypeSays) {
  const std::string multipart =
      "--xyz\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nImport\r\n"
      "--xyz\r\nContent-Disposition: form-data; name=\"mName\"\r\n\r\ncore\r\n--xyz--\r\n";
  EXPECT_EQ("on|Import|core", ServedByMethod("POST", "multipart/form-data; boundary=xyz", multipart));
  EXPECT_EQ("on|Save|y", ServedByMethod("POST", kFormType, "action=Save&mName=y"));
}

}  // namespace
