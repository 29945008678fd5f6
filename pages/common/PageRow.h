#ifndef VANTREL_PAGES_COMMON_PAGEROW_H
#define VANTREL_PAGES_COMMON_PAGEROW_H

#include <vector>

// A page's entry builds and sends the whole answer of one request.
typedef void (*PageFunction)();

// How the dispatcher treats a page besides its right.
enum PageFlags : unsigned {
  // Served without a login: the page authenticates its caller itself.
  kPagePublic = 1u << 0,
  // Without a login the answer is the plain error text, not the login form:
  // a script's call or a download cannot show a form.
  kPagePlainError = 1u << 1,
  // Forwarded to the status daemon when one answers (status/StatusClient.h).
  kPageCacheMode = 1u << 2,
  // The page writes its own bare answer without the page frame, so a refusal
  // is bare text too; the user's settings are not loaded for it.
  kPageBare = 1u << 3,
};

// One page: the name a link carries in its page item, the entry that serves
// it, the object whose right the request needs (the right follows the
// request's action, auth/WebLogin.h RightForActions; null for a page any
// logged-in user may see), and its flags. The dispatcher checks the login,
// the request token and the right before the entry runs.
struct PageRow {
  const char* name;
  PageFunction entry;
  const char* rights;
  unsigned flags;
};

typedef std::vector<PageRow> PageRows;

#endif
