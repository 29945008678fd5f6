#ifndef VANTREL_PAGES_LISTS_EDITACLVIEW_H
#define VANTREL_PAGES_LISTS_EDITACLVIEW_H

#include <string>

#include "pages/lists/ACLSearch.h"

class AppList;
class cpNumberArray;
class Pages;
class Request;

// What the request half of the ACL editor leaves for its view.
struct EditACLRequest {
  Request* web = nullptr;  // the web request it serves
  Pages* page = nullptr;
  AppList* list = nullptr;  // owned by the list cache
  int aclid = -1;
  int device = -1;
  int target = -1;
  int group = -1;
  std::string searchText;  // as the user entered it
  std::string filter;      // the same as a wildcard pattern; empty for none
  bool advancedSearch = false;
  ACLSearch pattern;
  bool matchesOnly = false;
  bool processing = false;
  cpNumberArray* selection = nullptr;  // owned by the selection cache
  std::string script;                  // the event bindings gathered while drawing
};

// Draws the editor of the request's list into its page.
void RenderEditACL(EditACLRequest& request);

#endif
