#ifndef VANTREL_PAGES_ADMIN_ADMINUSERPAGE_H
#define VANTREL_PAGES_ADMIN_ADMINUSERPAGE_H

class Request;

// The accounts ("adminuser"): carries out what the account form posts (the
// POST items "action" Save, Delete or Cancel, "mName", "password", "adding"
// and the privilege grid), then lists the accounts of the configured store.
// Listing needs "read admin", any action "write admin".
void AdminUserPage(Request& request);

#endif
