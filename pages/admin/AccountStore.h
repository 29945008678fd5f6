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

#endif
