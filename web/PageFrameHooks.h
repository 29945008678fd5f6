#ifndef VANTREL_WEB_PAGEFRAMEHOOKS_H
#define VANTREL_WEB_PAGEFRAMEHOOKS_H

#include <string>

// The pieces of a finished page that come from the web login: the page frame
// calls them through these hooks, which the program sets at start-up. An
// unset hook contributes nothing.
struct PageFrameHooks {
  // Whether this request carried a form login, so the page sets the login and
  // session cookies.
  bool (*needLoginCookies)() = nullptr;
  // Inserts the session's CSRF token field after every form of the page text.
  void (*addCSRFTokens)(std::string& text) = nullptr;
};

void SetPageFrameHooks(const PageFrameHooks& hooks);
const PageFrameHooks& GetPageFrameHooks();

#endif
