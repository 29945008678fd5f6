#ifndef VANTREL_PAGES_ADMIN_ADMINUSEREDITPAGE_H
#define VANTREL_PAGES_ADMIN_ADMINUSEREDITPAGE_H

class Request;

// The account form ("adminuseredit"): a new account without the query item
// "mName", else the named one, with its password fields and privilege grid;
// it posts to "adminuser". Needs "write admin"; empty unless the accounts are
// kept here (AuthType "db" or "unix").
void AdminUserEditPage(Request& request);

#endif
