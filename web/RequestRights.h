#ifndef VANTREL_WEB_REQUESTRIGHTS_H
#define VANTREL_WEB_REQUESTRIGHTS_H

#include <string>

// What a request asks of its page, told by its actions. A page's row names
// the rights each verb needs (pages/common/PageRow.h); the session's token
// of a change is checked once, before any right, by the dispatcher.
enum RequestVerb : unsigned {
  kVerbView,     // no action: showing the page
  kVerbChange,   // an action not named below, posted or asked for in the query
  kVerbApprove,  // the posted "Approve Change" or "Approve All"
  kVerbSync,     // the posted Synchronize, SyncWarnings or CancelSync
  kVerbCancel,   // the posted Cancel, in any case: leaving a form unsaved
  kVerbCount,
};

// The verb of the posted action and the one asked for in the query.
RequestVerb VerbForActions(const std::string& postAction, const std::string& getAction);

class Request;

// True when the request came by POST: nothing changes on a GET.
bool RequestIsPost(const Request& request);

// The verb of this request. An administration page's command rides in the
// query's "cmd" of a post: such a post is a change.
RequestVerb CurrentRequestVerb(const Request& request);

#endif
