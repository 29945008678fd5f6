#ifndef VANTREL_WEB_POSTREDIRECT_H
#define VANTREL_WEB_POSTREDIRECT_H

#include <functional>
#include <string>

class Request;

// A page reached by a POST answers with "303 See Other" to an address of its
// own that holds no action: a reload, the pager or the back button then never
// posts the action again or meets a stale request token. What the post
// produced (its messages, a refused form with what was typed) is kept for the
// session in the temporary folder and shown at that address, which carries
// it as "shown=<id>"; the session keeps only the answer of its last post.

// The query items a redirect drops: they ask for an action or a background
// run, or name a kept answer or a refused login.
extern const char* const kOneShotItems[];

// Whether this request's answer is redirected: a POST a browser navigated
// with (a script's request takes its answer as it is) outside a background
// page's polls.
bool PostRedirectApplies(const Request& request);

// Runs the page with its answer captured. A whole HTML page is kept and
// redirected to; any other answer (a redirect of the page's own, a status, a
// download, a fragment) goes out as the page wrote it.
void RunWithPostRedirect(const Request& request, const std::function<void()>& page);

// For a GET naming a kept answer: writes it and answers true when it is this
// session's last. Otherwise the item is dropped, so that the page shows
// afresh and its links do not carry it.
bool ShowKeptAnswer(const Request& request);

// The address of the redirect: this request's query items without the
// one-shot ones, then "shown" with the id.
std::string KeptAnswerAddress(const Request& request, const std::string& id);
// The same with the item of that name instead of "shown" (none when value is
// empty): the address a post is redirected to whose answer is not kept.
std::string AddressAfterPost(const Request& request, const std::string& item, const std::string& value);

// The item by which the login page's address names why the login posted to
// it was refused, as one of the page's own codes.
extern const char kLoginRefusedItem[];

#endif
