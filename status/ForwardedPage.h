#ifndef VANTREL_STATUS_FORWARDEDPAGE_H
#define VANTREL_STATUS_FORWARDEDPAGE_H

#include <string>

class cpBuffer;
class cpStringArray;
class Request;

// Runs a page by name for the request the way the program's page dispatcher
// does. The layer that owns the dispatcher sets it at start-up; the status
// daemon runs every forwarded page through it.
typedef void (*PageDispatcher)(Request& request, const std::string& page);
void SetPageDispatcher(PageDispatcher dispatcher);

// What a CGI process hands the status daemon for one page.
struct ForwardedRequest {
  cpStringArray* environment;  // NAME=value strings; used as scratch space
  cpBuffer* post;              // the raw POST body
  std::string login;
  std::string session;
  std::string csrfToken;
};

// Takes the request in as this process's request and login, runs the page
// and answers everything it wrote, header lines and body, exactly as a CGI
// process would have written them to standard output. Afterwards the process
// acts as "status" again, with checks off, the CGI header not yet written, the
// time zone as before and no user settings, so nothing of one user's page
// reaches the next. Answers false, with nothing run, when the output cannot be
// captured.
bool RunForwardedPage(ForwardedRequest& request, std::string& output);

// "503 Service Unavailable" with the line of plain text, as a CGI process
// would write it.
std::string UnavailablePage(const char* line);
// "409 Conflict" with the line of plain text: a page's change met another
// made meanwhile.
std::string ConflictPage(const std::string& line);
// The answer to a page stopped at the daemon's time limit.
std::string StoppedPage();

#endif
