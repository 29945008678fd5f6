#ifndef VANTREL_AUTH_PASSWORDFILE_H
#define VANTREL_AUTH_PASSWORDFILE_H

#include <functional>
#include <string>

#include "base/cpStringArray.h"

// Login accounts in a text file of colon-separated records, one account a
// line, laid out like the system's password records: name, password hash, user
// id, group id, comment ("cmds=" and the allowed commands), home, shell. The
// whole file is held in memory; every change rewrites it at once (through a
// file renamed over the old one, keeping its owner and mode).
//
// This is also the interface of every account store: DBAuth overrides each
// virtual operation, so callers hold either store as a PasswordFile.
class PasswordFile {
 public:
  PasswordFile() {}
  PasswordFile(const PasswordFile&) = delete;
  PasswordFile& operator=(const PasswordFile&) = delete;
  virtual ~PasswordFile();

  // The allowed-commands text; empty without a record or without "cmds=".
  virtual std::string GetUserExtra(const std::string& name);
  virtual bool AccountExists(const std::string& name);
  // Refuses names that exist or that AccountNameValid rejects.
  virtual bool CreateAccount(const std::string& name, const std::string& password, const std::string& extra);
  virtual bool DeleteAccount(const std::string& name);
  virtual bool ResetPassword(const std::string& name, const std::string& password);
  virtual bool SetUserExtra(const std::string& name, const std::string& extra);
  // Every account name in store order; false when the store could not be read.
  virtual bool GetUserList(cpStringArray& names);

  // Binds the object to the file and reads its records: CR LF and lone CR end
  // lines too, blanks around a line and empty lines are dropped. False (and an
  // empty store) when the file is missing or unreadable.
  bool Read(const std::string& path);
  bool FileReadOK() const { return mReadOK; }
  // Writes every record back. Refused when the last Read failed on a file that
  // exists, so a store that could not be read never replaces it.
  bool Write();
  int FindRecord(const std::string& name) const;
  // The whole record line, valid until the store changes; null without one.
  const char* GetRecord(const std::string& name) const;
  // Whether any record of the name holds a hash that the password matches.
  bool PasswordMatches(const std::string& name, const std::string& password) const;
  // The password fields of every record of the name, joined by line feeds:
  // a changed or locked password changes the text. Empty without a record.
  std::string StoredHashes(const std::string& name) const;

  // "$6$" and 16 characters from the system's random source: a SHA-512 crypt
  // setting. Empty when the random source fails.
  static std::string GenSalt();
  // The crypt(3) hash of the password under a new salt; empty on failure.
  static std::string GenCrypt(const std::string& password);
  // Whether crypt(3) of the password under the stored hash reproduces it, so
  // every hash form crypt knows verifies (older stores hold DES hashes). An
  // empty or locked ("*", "!") hash never matches.
  static bool HashMatches(const std::string& password, const std::string& hash);
  // The work of one HashMatches against a hash of the kind GenCrypt makes
  // that no password matches: a name without an account costs what a wrong
  // password does. Always false.
  static bool NoAccountMatches(const std::string& password);
  // How many hashes HashMatches has computed in this process.
  static unsigned long HashesComputed();
  // A name must be non-empty and free of ":" and control characters, which
  // would split or forge records.
  static bool AccountNameValid(const std::string& name);

 private:
  // Under the lock: reads the file, applies edit to the records and, when it
  // answers true, writes them. False without a file or without the lock.
  bool Change(const std::function<bool()>& edit);
  // Replaces field (0-based) of the name's record and writes the file.
  bool ChangeField(const std::string& name, unsigned field, const std::string& value);

  std::string mPath;
  cpStringArray mLines;
  bool mReadOK = false;
};

#endif
