#include "auth/LocalChecks.h"

#include <cstring>
#include <string>

#include "auth/CommandAllowed.h"
#include "auth/PasswordFile.h"
#include "base/AuthSettings.h"
#include "base/InstallPaths.h"
#include "base/cpConfig.h"
#include "base/cpLog.h"
#include "base/cpStringTable.h"

namespace {

DbLoader gDbLoadCallback = nullptr;
cpStringTable gDbUserTable;
void* gDbLoadData = nullptr;

UnixChecksReadOnce* gReadOnce = nullptr;

// False when the file cannot be read: then no login and no right is granted.
bool ReadUnixPasswordFile(PasswordFile& file) {
  std::string path = gAuthConfig->GetConfigValue("UnixPasswordFile", DefPwdFilePath());
  cpDebug("Auth: Password file is %s", path.c_str());
  return file.Read(path);
}

// The file for one check, null when it cannot be read: the reading kept
// while a UnixChecksReadOnce lives, otherwise own, read now.
PasswordFile* PasswordFileForCheck(PasswordFile& own) {
  if (gReadOnce != nullptr) return gReadOnce->File();
  return ReadUnixPasswordFile(own) ? &own : nullptr;
}

// Refreshes the copy; false unless it has at least the columns the check reads.
bool LoadDbUsers(uint32_t columns) {
  return gDbLoadCallback != nullptr && gDbLoadCallback(gDbUserTable, &gDbLoadData) &&
         gDbUserTable.Width() >= columns;
}

}  // namespace

bool UnixCheckAuthentication(const char* login, const char* password) {
  PasswordFile own;
  PasswordFile* file = login != nullptr && password != nullptr ? PasswordFileForCheck(own) : nullptr;
  return file != nullptr && file->PasswordMatches(login, password);
}

bool UnixCheckAuthorization(const char* login, const cpStringArray& command) {
  if (!gAuthConfig->GetConfigBoolValue("UnixAuthEnabled", false)) return true;
  cpDebug("UnixCheckAuthorization");
  PasswordFile own;
  PasswordFile* file = login != nullptr ? PasswordFileForCheck(own) : nullptr;
  // A record without "cmds=" in its comment field has an empty list, which
  // allows nothing.
  return file != nullptr && CommandAllowed(file->GetUserExtra(login).c_str(), command);
}

bool UnixAccountExists(const char* login) {
  PasswordFile own;
  PasswordFile* file = login != nullptr ? PasswordFileForCheck(own) : nullptr;
  return file != nullptr && file->AccountExists(login);
}

std::string UnixPasswordStamp(const char* login) {
  PasswordFile own;
  PasswordFile* file = login != nullptr ? PasswordFileForCheck(own) : nullptr;
  return file != nullptr ? file->StoredHashes(login) : "";
}

UnixChecksReadOnce::UnixChecksReadOnce() : mOuter(gReadOnce) { gReadOnce = this; }

UnixChecksReadOnce::~UnixChecksReadOnce() { gReadOnce = mOuter; }

PasswordFile* UnixChecksReadOnce::File() {
  if (!mRead) {
    mRead = true;
    mFile = std::make_unique<PasswordFile>();
    if (!ReadUnixPasswordFile(*mFile)) mFile.reset();
  }
  return mFile.get();
}

void SetDbLoadCallback(DbLoader loader) { gDbLoadCallback = loader; }

bool DbCheckAuthentication(const char* login, const char* password) {
  if (login == nullptr || password == nullptr || !LoadDbUsers(2)) return false;
  bool found = false;
  for (uint32_t row = 0; row < gDbUserTable.Height(); ++row) {
    if (strcmp(gDbUserTable.Get(0, row), login) != 0) continue;
    found = true;
    // Two rows of one login: the password of either is accepted.
    if (PasswordFile::HashMatches(password, gDbUserTable.Get(1, row))) return true;
  }
  return !found && PasswordFile::NoAccountMatches(password);
}

bool DbCheckAuthorization(const char* login, const cpStringArray& command) {
  if (login == nullptr || !LoadDbUsers(3)) return false;
  for (uint32_t row = 0; row < gDbUserTable.Height(); ++row) {
    if (strcmp(gDbUserTable.Get(0, row), login) == 0) return CommandAllowed(gDbUserTable.Get(2, row), command);
  }
  return false;
}

bool DbAccountExists(const char* login) {
  if (login == nullptr || !LoadDbUsers(1)) return false;
  for (uint32_t row = 0; row < gDbUserTable.Height(); ++row)
    if (strcmp(gDbUserTable.Get(0, row), login) == 0) return true;
  return false;
}

std::string DbPasswordStamp(const char* login) {
  std::string hashes;
  if (login == nullptr || !LoadDbUsers(2)) return hashes;
  for (uint32_t row = 0; row < gDbUserTable.Height(); ++row) {
    if (strcmp(gDbUserTable.Get(0, row), login) != 0) continue;
    if (!hashes.empty()) hashes += '\n';
    hashes += gDbUserTable.Get(1, row);
  }
  return hashes;
}
