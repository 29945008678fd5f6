#ifndef VANTREL_PAGES_COMMON_PAGEROW_H
#define VANTREL_PAGES_COMMON_PAGEROW_H

#include <vector>

#include "web/RequestRights.h"

class Request;

// A page's entry builds and sends the whole answer of the request it is
// handed.
typedef void (*PageFunction)(Request& request);

// How the dispatcher treats a page besides its rights.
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
  // The go-to form of the page's table (web/Pager.h) only shows another
  // screen of what the page shows: its posted actions need a view's rights.
  kPagePagingIsView = 1u << 4,
};

// The rights a page's requests need on one object, by the request's verb:
// each entry names every right that verb needs, separated by blanks ("read
// approve"); an empty entry needs none. A null object needs nothing of any
// verb: any logged-in user may see the page.
struct PageRights {
  const char* object;
  const char* need[kVerbCount];
};

// The usual rights: read to see, sync to deploy, write for any other action.
constexpr PageRights ReadWrite(const char* object) { return {object, {"read", "write", "write", "sync", "write"}}; }
// The same rights for every verb.
constexpr PageRights Always(const char* object, const char* rights) {
  return {object, {rights, rights, rights, rights, rights}};
}
// A page that changes lists or accounts whatever it is asked: write besides
// the usual rights.
constexpr PageRights WriteAlways(const char* object) {
  return {object, {"read write", "write", "write", "sync write", "write"}};
}
// The usual rights, but a Cancel leaves the form without any.
constexpr PageRights CancelFree(PageRights rights) {
  rights.need[kVerbCancel] = "";
  return rights;
}
constexpr PageRights kAnyUser = {nullptr, {"", "", "", "", ""}};

// Answers a refused request in the page's own form (a script's message, a
// poll's silence); false leaves it to the dispatcher's refusal page.
typedef bool (*PageRefusal)(Request& request, RequestVerb verb);

// One page: the name a link carries in its page item, the entry that serves
// it, the rights its requests need, its flags, for a page whose scripts read
// refusals of their own how to refuse, and the rights its drawing asks
// besides, "right object" pairs separated by blanks ("write acl read
// device"), so that they are asked with the needed ones in one exchange.
// The dispatcher checks the login, the request token and the rights before
// the entry runs; a page checks only what its row cannot say (a right on an
// object the request names, a field posted without an action).
struct PageRow {
  const char* name;
  PageFunction entry;
  PageRights rights;
  unsigned flags;
  PageRefusal refuse = nullptr;
  const char* shows = nullptr;
};

typedef std::vector<PageRow> PageRows;

#endif
