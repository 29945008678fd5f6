#include "pages/admin/AccountStore.h"

#include "auth/DBAuth.h"
#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpsStrings.h"

AccountStore OpenAccountStore() {
  AccountStore store;
  store.type = gConfig.GetConfigValue("AuthType", "db");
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
