/*
 * Opens the account store that the configured AuthType calls for and checks names for new
 * accounts. Callers get one PasswordFile interface, whether a DBAuth or a plain PasswordFile
 * stands behind it.
 */
#include "pages/admin/AccountStore.h"

#include <algorithm>
#include <cctype>

#include "auth/DBAuth.h"
#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpsStrings.h"
#include "records/FieldText.h"
#include "records/ListText.h"

AccountStore OpenAccountStore() {
  AccountStore store;
  store.type = gConfig.GetConfigValue("AuthType", "db");
  // Lower-casing lets "DB" or "Unix" in the configuration match the comparisons below.
  cpsLower(store.type);
  if (store.type == "db") {
    auto accounts = std::make_unique<DBAuth>();
    accounts->LoadAll();
    store.accounts = std::move(accounts);
  } else {
    store.accounts = std::make_unique<PasswordFile>();
    if (store.type == "unix") store.accounts->Read(PasswordFilePath());
  }
  return store;
}

std::string NewAccountNameProblem(const std::string& name) {
  // The character is taken as unsigned because isspace is undefined for negative values.
  if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return isspace(c) != 0; }))
    return "Username cannot contain blanks.";
  if (name.find(',') != std::string::npos) return "Username cannot contain ','.";
  Result fits = CheckFieldTexts({{"Username", name, ListTextLimit(ListText::kLogin), true}});
  if (!fits.IsOk()) return fits.Message() + ".";
  return "";
}
