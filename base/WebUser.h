#ifndef VANTREL_BASE_WEBUSER_H
#define VANTREL_BASE_WEBUSER_H

#include <string>

// Who runs the process: root, the web-server account (the CGI program and the
// daemons that act for web users), or anybody else. The values belong to the
// process; a forked child inherits them.

// Records the effective user once, after the configuration is read.
void SetupUser();
bool IsRoot();
bool IsWebUser();
// "webservd" once SetupUser has run.
const std::string& WebUser();

// Switches a root process to the web-server account for good: supplementary
// groups, group ids and user ids (real, effective and saved). True when the
// process already is or now is the web user; false for any other user or when
// the account does not exist. A switch that fails halfway ends the process
// with a message rather than letting it go on as root.
bool SetWebUser();
// For work that root hands to the web-server account: SetWebUser, and
// whether the process is now clear of root. Any other account stays as it
// is; root whose switch failed gets false and must do nothing.
bool LeaveRootForWebUser();
// The same for a piece of work a supervisor starts as root; when it fails,
// logs that the work (named for the log) is not run.
bool LeaveRootForWork(const char* work);

// Hands a file that root wrote to the web-server account; nothing to do for
// other users. A link is changed itself, never the file it points at.
bool ChangeOwnerToWebUser(const std::string& path);

#endif
