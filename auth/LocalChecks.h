#ifndef VANTREL_AUTH_LOCALCHECKS_H
#define VANTREL_AUTH_LOCALCHECKS_H

#include <memory>
#include <string>

class PasswordFile;
class cpStringArray;
class cpStringTable;

// The credential back ends of the authentication types "unix" and "db": one
// function of each pair checks a login's password, the other whether the
// login may perform a command (its words, usually the right and the object).
// The settings are read from gAuthConfig at every check.

// Against the password file UnixPasswordFile (default DefPwdFilePath() of
// base/InstallPaths.h, the system's shadow file), read afresh at every check
// (once for all the checks while a UnixChecksReadOnce lives).
// Rights are enforced only with UnixAuthEnabled; without it every command is
// allowed.
bool UnixCheckAuthentication(const char* login, const char* password);
bool UnixCheckAuthorization(const char* login, const cpStringArray& command);
bool UnixAccountExists(const char* login);
// The stored password hashes of the login (PasswordFile::StoredHashes);
// empty without a record or a readable file.
std::string UnixPasswordStamp(const char* login);

// While one lives, the checks above read the password file at most once and
// answer from that reading: the master answers one message (a session's
// account, then each right asked with it) from one state of the file, and
// every message reads it afresh, so a changed password, right or account
// counts from the next message on.
class UnixChecksReadOnce {
 public:
  UnixChecksReadOnce();
  ~UnixChecksReadOnce();
  UnixChecksReadOnce(const UnixChecksReadOnce&) = delete;
  UnixChecksReadOnce& operator=(const UnixChecksReadOnce&) = delete;

  // The file as read for this one, null when it cannot be read.
  PasswordFile* File();

 private:
  std::unique_ptr<PasswordFile> mFile;
  bool mRead = false;
  UnixChecksReadOnce* mOuter;
};

// The database checks work on the process's copy of the accounts (name, hash,
// allowed commands per row), which the loader refreshes before every check, so
// a deleted or changed account counts as such at its next check; the
// loader keeps its own state behind data. A check refuses when no loader is
// installed or the load fails, so a failed reload is retried by the next check.
typedef bool (*DbLoader)(cpStringTable& table, void** data);
void SetDbLoadCallback(DbLoader loader);
bool DbCheckAuthentication(const char* login, const char* password);
bool DbCheckAuthorization(const char* login, const cpStringArray& command);
bool DbAccountExists(const char* login);
// The stored password hashes of the login's rows, joined by line feeds;
// empty without a row or when the load fails.
std::string DbPasswordStamp(const char* login);

#endif
