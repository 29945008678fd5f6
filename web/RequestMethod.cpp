/*
 * Decides by the request method whether the process's body is parsed, left empty or refused with a
 * 405.
 */
#include "web/RequestMethod.h"

#include <strings.h>

#include <cstdio>

#include "base/cpLog.h"
#include "web/CgiEnv.h"
#include "web/CgiPage.h"
#include "web/CgiPost.h"

namespace {

bool MethodIs(const char* method, const char* name) { return strcasecmp(method, name) == 0; }

void RefuseMethod(const char* method) {
  cpWarning("request refused: method %s", method);
  CgiPage::PrintHttpHeader("text/plain", "Status: 405 Method Not Allowed\nAllow: GET, HEAD, POST\n");
  fputs("Method not allowed\n", stdout);
  fflush(stdout);
}

}  // namespace

bool TakeInRequestBody() {
  const char* method = gCgiEnv.GetEnvItem("REQUEST_METHOD", "");
  if (MethodIs(method, "GET") || MethodIs(method, "HEAD")) {
    gCgiPost.ParseString("");
    return true;
  }
  // An empty method goes on to the POST path; PUT, for example, is refused.
  if (*method != '\0' && !MethodIs(method, "POST")) {
    // Set empty on refusal too, so a later lookup finds nothing instead of reading standard input.
    gCgiPost.ParseString("");
    RefuseMethod(method);
    return false;
  }
  gCgiPost.SetContentType(gCgiEnv.GetEnvItem("CONTENT_TYPE", ""));
  gCgiPost.Parse(static_cast<const char*>(nullptr));
  return true;
}
