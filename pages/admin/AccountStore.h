#ifndef VANTREL_PAGES_ADMIN_ACCOUNTSTORE_H
#define VANTREL_PAGES_ADMIN_ACCOUNTSTORE_H

#include <memory>
#include <string>

#include "auth/PasswordFile.h"

// The account store of the configured AuthType, for the account pages.
struct AccountStore {
  // AuthType lower-cased: "db", "unix", "none" or another kind of login.
  std::string type;
  // The accounts: the database table for "db", the password file for
  // "unix", an empty store without a file (every change fails) otherwise.
  std::unique_ptr<PasswordFile> accounts;

  bool Managed() const { return type == "db" || type == "unix"; }
};

AccountStore OpenAccountStore();

// Why a new account may not have the name; empty when it may. Blanks and ","
// would make names that the allowed-commands text and the login forms cannot
// tell apart (and the password file drops the blanks that begin a line); the
// history records who made each change in a column of limited width, so a
// longer login could log in but never change anything. Accounts made before
// keep their names.
std::string NewAccountNameProblem(const std::string& name);

#endif
