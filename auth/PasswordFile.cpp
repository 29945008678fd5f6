/*
 * Keeps login accounts as lines of text in mLines, and answers lookups by scanning or splitting
 * the lines last read. An edit goes through Change, which takes a lock, reads the file again,
 * applies a lambda to the records and writes them back. New passwords are hashed with crypt_r
 * under a fresh random salt; a login is checked by hashing the given password with the stored hash
 * as the setting. The flag mReadOK, set by Read, tells Write whether it may replace the file.
 */
#include "auth/PasswordFile.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>

#include "auth/SecretFile.h"
#include "base/cpFileLocker.h"

namespace {

// Field positions count from 0, so a field exists only when the record has more fields than its
// number. ChangeField and the readers test for that before they touch it.
constexpr unsigned kPasswordField = 1;
constexpr unsigned kCommentField = 4;
constexpr char kCommandsTag[] = "cmds=";
constexpr size_t kSaltLength = 16;
// The crypt(3) salt alphabet.
constexpr char kSaltAlphabet[] = "./aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQrRsStTuUvVwWxXyYzZ0123456789";

// Callers pass the same array for one line after another, so the fields of the line before are
// cleared first.
void SplitFields(cpStringArray& fields, const char* line) {
  fields.clear();
  fields.AddSplit(line, ":");
}

std::string JoinFields(const cpStringArray& fields) {
  std::string line;
  fields.Join(line, ":");
  return line;
}

// An extra text with a colon or a line end would shift or add fields.
bool ExtraValid(const std::string& extra) {
  for (unsigned char c : extra) {
    if (c == ':' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

PasswordFile::~PasswordFile() {}

bool PasswordFile::Read(const std::string& path) {
  mPath = path;
  std::string text;
  mReadOK = ReadSecretFile(path, text) == SecretRead::kOk;
  if (!mReadOK) return false;
  cpStringArray lines;
  lines.AddSplitLines(text);
  // Blanks go before empty lines do, so that a line of nothing but blanks is dropped as well.
  lines.StripLeadingSpace();
  lines.StripTrailingSpace();
  lines.RemoveIfEmpty();
  mLines.PushCopy(lines);
  return true;
}

bool PasswordFile::Write() {
  // After a failed Read the file is tried once more: the records are written only if it is
  // missing, which is how the first account creates the file.
  if (!mReadOK) {
    std::string ignored;
    if (ReadSecretFile(mPath, ignored) != SecretRead::kMissing) return false;
  }
  std::string text;
  return mLines.Join(text, "\n") && WriteSecretFile(mPath, text);
}

int PasswordFile::FindRecord(const std::string& name) const {
  // No first field can equal a name with a colon.
  if (name.find(':') != std::string::npos) return -1;
  size_t length = name.size();
  for (uint32_t i = 0; i < mLines.size(); ++i) {
    const char* line = mLines.Get(i);
    // The character after the match must end the field: "bob" finds "bob:..." but not "bobby:...".
    // Reading it stays inside the line, because the characters before it have just matched.
    if (strncmp(line, name.c_str(), length) == 0 && (line[length] == ':' || line[length] == '\0'))
      return static_cast<int>(i);
  }
  return -1;
}

const char* PasswordFile::GetRecord(const std::string& name) const {
  int index = FindRecord(name);
  return index < 0 ? nullptr : mLines.Get(static_cast<uint32_t>(index));
}

bool PasswordFile::PasswordMatches(const std::string& name, const std::string& password) const {
  cpStringArray fields;
  bool found = false;
  for (uint32_t i = 0; i < mLines.size(); ++i) {
    SplitFields(fields, mLines.Get(i));
    // A record too short for a password field does not count as found, so NoAccountMatches still
    // does its work for such a name.
    if (fields.size() <= kPasswordField || name != fields.Get(0)) continue;
    found = true;
    // A later record of the same name may still match.
    if (HashMatches(password, fields.Get(kPasswordField))) return true;
  }
  return !found && NoAccountMatches(password);
}

std::string PasswordFile::StoredHashes(const std::string& name) const {
  std::string hashes;
  cpStringArray fields;
  for (uint32_t i = 0; i < mLines.size(); ++i) {
    SplitFields(fields, mLines.Get(i));
    if (name != fields.Get(0)) continue;
    // Two records with the hashes x and y give x, a line feed and y.
    if (!hashes.empty()) hashes += '\n';
    hashes += fields.size() > kPasswordField ? fields.Get(kPasswordField) : "";
  }
  return hashes;
}

bool PasswordFile::AccountExists(const std::string& name) { return FindRecord(name) >= 0; }

bool PasswordFile::GetUserList(cpStringArray& names) {
  names.clear();
  cpStringArray fields;
  for (uint32_t i = 0; i < mLines.size(); ++i) {
    SplitFields(fields, mLines.Get(i));
    names.PushCopy(fields.Get(0));
  }
  return mReadOK;
}

std::string PasswordFile::GetUserExtra(const std::string& name) {
  const char* line = GetRecord(name);
  if (line == nullptr) return "";
  cpStringArray fields;
  SplitFields(fields, line);
  if (fields.size() <= kCommentField) return "";
  const char* comment = fields.Get(kCommentField);
  size_t tagLength = strlen(kCommandsTag);
  // The comment "cmds=show,ping" gives "show,ping"; a comment that begins otherwise gives an empty
  // text.
  return strncmp(comment, kCommandsTag, tagLength) == 0 ? comment + tagLength : "";
}

bool PasswordFile::CreateAccount(const std::string& name, const std::string& password, const std::string& extra) {
  if (!AccountNameValid(name) || !ExtraValid(extra)) return false;
  // Hashing is done before Change, so the lock is not held meanwhile and a failure leaves the file
  // untouched.
  std::string hash = GenCrypt(password);
  if (hash.empty()) return false;
  return Change([&] {
    // This asks the records just read under the lock, so a name added by another holder of the
    // lock since the last Read is noticed.
    if (AccountExists(name)) return false;
    mLines.PushCopy(name + ":" + hash + ":99999:99999:" + kCommandsTag + extra + "::/bin/nologin");
    return true;
  });
}

bool PasswordFile::DeleteAccount(const std::string& name) {
  return Change([&] {
    int index = FindRecord(name);
    if (index < 0) return false;
    mLines.DeleteIndex(static_cast<uint32_t>(index));
    return true;
  });
}

bool PasswordFile::ResetPassword(const std::string& name, const std::string& password) {
  std::string hash = GenCrypt(password);
  return !hash.empty() && ChangeField(name, kPasswordField, hash);
}

bool PasswordFile::SetUserExtra(const std::string& name, const std::string& extra) {
  return ExtraValid(extra) && ChangeField(name, kCommentField, kCommandsTag + extra);
}

bool PasswordFile::Change(const std::function<bool()>& edit) {
  // A store without a file (an authentication type these accounts are not
  // kept for) changes nothing.
  if (mPath.empty()) return false;
  cpScopeLock lock(mPath + ".lock");
  if (!lock.Locked()) return false;
  // A failed Read leaves mLines as it was; without this, records from an earlier read would be
  // edited.
  mLines.clear();
  // The result is not tested here because a missing file must still let CreateAccount add a
  // record. Write refuses the other failures by way of mReadOK.
  Read(mPath);
  return edit() && Write();
}

bool PasswordFile::ChangeField(const std::string& name, unsigned field, const std::string& value) {
  return Change([&] {
    int index = FindRecord(name);
    if (index < 0) return false;
    cpStringArray fields;
    SplitFields(fields, mLines.Get(static_cast<uint32_t>(index)));
    // A record without the field is refused rather than filled up with empty ones.
    if (fields.size() <= field) return false;
    fields.assign(field, value);
    mLines.assign(static_cast<uint32_t>(index), JoinFields(fields));
    return true;
  });
}

std::string PasswordFile::GenSalt() {
  unsigned char random[kSaltLength];
  // GenCrypt passes the empty text on as its own failure, so no password is hashed without a
  // random salt.
  if (!SystemRandomBytes(random, sizeof random)) return "";
  std::string salt = "$6$";
  // 256 is a multiple of the alphabet's 64 characters, so every one is as likely.
  for (unsigned char byte : random) salt += kSaltAlphabet[byte % 64];
  return salt;
}

std::string PasswordFile::GenCrypt(const std::string& password) {
  std::string salt = GenSalt();
  if (salt.empty()) return "";
  // The structure is large, so it lives on the heap. The hash points into it and is copied into
  // the returned string before it is freed.
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password.c_str(), salt.c_str(), data.get());
  // crypt(3) signals failure by null or by a text beginning with "*".
  return hash != nullptr && hash[0] != '*' ? hash : "";
}

namespace {

unsigned long gHashesComputed = 0;

// A hash of the kind GenCrypt makes (SHA-512, the default rounds) of a text
// no login is asked with: the password checked against it is refused.
const char kNoAccountHash[] =
    "$6$Qz8vN2mLr4TkWp1c$g3fDSxkOEqobKuOJ4ojJzyyVYM8NetoJUJgfKBbxBFNP/kV9IU77.O/LY4eJ9AzFdNd/VZdT3IWR.jKF1AwC80";

}  // namespace

bool PasswordFile::NoAccountMatches(const std::string& password) {
  (void)HashMatches(password + '\n', kNoAccountHash);
  // The comparison's result is dropped, so the answer does not depend on it.
  return false;
}

unsigned long PasswordFile::HashesComputed() { return gHashesComputed; }

bool PasswordFile::HashMatches(const std::string& password, const std::string& hash) {
  if (hash.empty() || hash[0] == '*' || hash[0] == '!') return false;
  auto data = std::make_unique<crypt_data>();
  // Counted after the test for empty and locked hashes, which return without computing anything.
  ++gHashesComputed;
  // crypt_r takes the method and the salt from the beginning of the stored hash, so a matching
  // password yields the same text again.
  const char* result = crypt_r(password.c_str(), hash.c_str(), data.get());
  if (result == nullptr || result[0] == '*' || strlen(result) != hash.size()) return false;
  // The lengths were found equal above, so the comparison stays inside both texts; its time does
  // not tell where they differ.
  return CRYPTO_memcmp(result, hash.data(), hash.size()) == 0;
}

bool PasswordFile::AccountNameValid(const std::string& name) {
  return !name.empty() && ExtraValid(name);
}
