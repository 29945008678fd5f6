/*
 * Keeps transfer permissions as lines of a text file, each with put or get, a path, an address and
 * an expiry second, and answers whether a request fits one. The entries in memory are only a copy
 * from the last Read, so setup, finish and cleanup each take the lock, read the file, change the
 * copy and write it back. Allow reads under the same lock before it decides. Read, Find and Write
 * take no lock themselves. Destroying a control object also sweeps out the expired entries.
 */
#include "devices/TFTPControl.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <strings.h>

#include "base/cpConfig.h"
#include "base/cpDigest.h"
#include "base/cpFileLocker.h"
#include "base/cpFolder.h"
#include "base/cpLog.h"
#include "base/cpsAddresses.h"

namespace {

std::string RootDir() { return gConfig.GetConfigValue("tftpRootDir", "/usr/local/acl"); }
const char kControlName[] = "tftpcontrol";
const char kControlTempName[] = "tftpcontrol.tmp";
std::string LockFile() { return TFTPControlDir() + "tftpcontrol.lock"; }

// An IPv4-compatible address (::a.b.c.d, not :: or ::1) stands for the same
// host as its mapped form; comparisons take every IPv4 address as mapped.
in6_addr Canonical(const in6_addr& in) {
  in6_addr out = in;
  static const unsigned char zeros[12] = {};
  bool compatible = memcmp(in.s6_addr, zeros, 12) == 0 && (in.s6_addr[12] | in.s6_addr[13] | in.s6_addr[14]) != 0;
  if (compatible) {
    out.s6_addr[10] = 0xff;
    out.s6_addr[11] = 0xff;
  }
  return out;
}

bool AllDigitsAndDots(const char* text) {
  // Empty text must not count as IPv4, or ResolveAddress would turn it into "::".
  if (!*text) return false;
  for (const char* p = text; *p; ++p)
    if (!(isdigit(static_cast<unsigned char>(*p)) || *p == '.')) return false;
  return true;
}

bool ParseExpiry(long long& out, const std::string& field) {
  if (field.empty()) return false;
  char* end = nullptr;
  // Only errno tells an overflow from a real largest value, so it is cleared first; the end check
  // refuses text after the number, such as "99x".
  errno = 0;
  out = strtoll(field.c_str(), &end, 10);
  return errno == 0 && end != field.c_str() && *end == '\0';
}

std::vector<std::string> SplitCommas(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

std::string TrimSpace(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// Removes a staged file. The paths come from the control file, which the web
// server's account writes, so only an entry directly in the staging folder is
// removed, by name relative to that folder: never a path elsewhere, never what
// a link points at.
void RemoveStagedFile(const std::string& path) {
  const std::string stage = TFTPStageDir();
  // With the default root, "/usr/local/acl/tftp/ab12" leaves "ab12", while a path outside the
  // staging folder leaves an empty name.
  std::string name = path.compare(0, stage.size(), stage) == 0 ? path.substr(stage.size()) : "";
  if (!cpFolder::IsEntryName(name)) {
    cpDebug("not a staged file, left alone: %s", path.c_str());
    return;
  }
  cpFolder folder(stage);
  if (folder.IsOpen()) folder.Remove(name);
}

}  // namespace

// The final slash of both folders must stay: callers append entry names directly, and
// RemoveStagedFile compares the staging folder as a prefix.
std::string TFTPControlDir() { return RootDir() + "/tftpcontrol/"; }
std::string TFTPStageDir() { return RootDir() + "/tftp/"; }

std::string TFTPRequestName(const std::string& path) {
  size_t cut = path.find_last_of("/:\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {

bool ResolveAddress(sockaddr_in6& out, const char* text, int flags) {
  memset(&out, 0, sizeof out);
  std::string host = cpsHostToConnect(text);
  if (AllDigitsAndDots(host.c_str())) host = ("::" + host).substr(0, 1023);
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  // No AI_ADDRCONFIG: on a host without an IPv6 address of its own it makes
  // every lookup of the IPv6 family fail, and no permission would ever match.
  hints.ai_flags = AI_V4MAPPED | flags;
  addrinfo* answers = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &answers) != 0) return false;
  bool found = false;
  for (addrinfo* a = answers; a && !found; a = a->ai_next) {
    if (a->ai_family != AF_INET6 || a->ai_addrlen < sizeof out) continue;
    memcpy(&out, a->ai_addr, sizeof out);
    found = true;
  }
  freeaddrinfo(answers);
  return found;
}

}  // namespace

bool TFTPResolveAddress(sockaddr_in6& out, const char* text) { return ResolveAddress(out, text, 0); }

bool TFTPNumericAddress(sockaddr_in6& out, const char* text) { return ResolveAddress(out, text, AI_NUMERICHOST); }

bool TFTPAddressText(std::string& out, const sockaddr_in6& address) {
  if (address.sin6_family != AF_INET6) return false;
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0)
    return false;
  out = host;
  return true;
}

TFTPControlEntry::TFTPControlEntry() { memset(&mAddress, 0, sizeof mAddress); }

// Expired compares with less-than, so the last second still counts: an entry made at 1000 with
// timeout 60 holds through 1060 and is expired at 1061.
TFTPControlEntry::TFTPControlEntry(int put, const std::string& path, const char* address, unsigned timeout)
    : mPut(put != 0), mPath(path), mExpiry(static_cast<long long>(time(nullptr)) + timeout) {
  // The result is not looked at here: an unresolved address stays zeroed, Render then fails on its
  // family, and SetupAccess takes the entry back and returns false.
  TFTPResolveAddress(mAddress, address);
}

bool TFTPControlEntry::AddressMatches(const char* address) const {
  sockaddr_in6 other;
  bool match = TFTPNumericAddress(other, address) && other.sin6_family == mAddress.sin6_family;
  if (match) {
    in6_addr mine = Canonical(mAddress.sin6_addr), theirs = Canonical(other.sin6_addr);
    match = memcmp(&mine, &theirs, sizeof mine) == 0;
  }
  cpDebug(match ? "Address match %s\n" : "Address ! match %s\n", address);
  return match;
}

TFTPControl::~TFTPControl() { CleanupTimeouts(); }

bool TFTPControl::AddEntry(const char* line) {
  std::vector<std::string> fields = SplitCommas(TrimSpace(line));
  // Fields after the fourth are ignored. The entry joins the list only when address and expiry
  // both parse, so a refused line leaves the list unchanged.
  if (fields.size() < 4) return false;
  TFTPControlEntry entry;
  entry.mPut = fields[0].find("put") != std::string::npos;
  entry.mPath = fields[1];
  // An expiry that is no number would leave the permission's lifetime open.
  if (!TFTPNumericAddress(entry.mAddress, fields[2].c_str()) || !ParseExpiry(entry.mExpiry, fields[3]))
    return false;
  mEntries.push_back(entry);
  return true;
}

bool TFTPControl::Read() {
  // Cleared before the file is opened, so a failed read leaves an empty list instead of old
  // permissions. Pointers from Find are no longer valid after this.
  mEntries.clear();
  cpDebug("TCReadControl()");
  std::string text;
  cpFolder folder(TFTPControlDir());
  if (!folder.IsOpen() || !folder.ReadFile(kControlName, text)) {
    int error = errno;
    cpInfo("error opening tftp control file: %d%s", error, strerror(error));
    return false;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    // Render puts an empty line between entries, so empty lines are expected. A line that does not
    // parse is skipped without failing the read, and the next Write leaves it out.
    if (TrimSpace(line).empty()) continue;
    if (!AddEntry(line.c_str())) cpDebug("Error parsing tftp control line: %s", line.c_str());
  }
  cpDebug("TCReadControl return");
  return true;
}

// One address without a numeric form fails the whole text, so Write gives up before it touches the
// control file.
bool TFTPControl::Render(std::string& text) const {
  text.clear();
  for (const TFTPControlEntry& entry : mEntries) {
    std::string address;
    if (!TFTPAddressText(address, entry.mAddress)) {
      cpDebug("TCStringAddress failed");
      return false;
    }
    if (!text.empty()) text += "\n";
    text += (entry.mPut ? "put," : "get,") + entry.mPath + "," + address + "," + std::to_string(entry.mExpiry) + "\n";
  }
  return true;
}

bool TFTPControl::Write() {
  std::string text;
  if (!Render(text)) return false;
  // Readable as the file-creation mask 022 left it; the folder keeps others out.
  cpFolder folder(TFTPControlDir());
  return folder.IsOpen() && folder.ReplaceFile(kControlName, kControlTempName, text, 0644);
}

// The path must match exactly, and the first match wins. The pointer leads into mEntries and holds
// only until the list changes.
const TFTPControlEntry* TFTPControl::Find(const std::string& path) const {
  cpDebug("request for %s", path.c_str());
  for (const TFTPControlEntry& entry : mEntries)
    if (entry.mPath == path) return &entry;
  cpDebug("entry not found");
  return nullptr;
}

std::string TFTPControl::RandomFilename() {
  unsigned char seed[24];
  size_t have = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on until all
  // 24 are there; any other failure gives an empty name.
  while (have < sizeof seed) {
    ssize_t got = getrandom(seed + have, sizeof seed - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return "";
    have += static_cast<size_t>(got);
  }
  unsigned char digest[16];
  if (!MD5Buffer(digest, seed, sizeof seed)) return "";
  static const char hex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char byte : digest) {
    name += hex[byte >> 4];
    name += hex[byte & 15];
  }
  return name;
}

void TFTPControl::ParseAccessMode(bool& restricted, bool& timed) {
  const char* mode = gConfig.GetConfigValue("tftpAccess", "timed");
  cpDebug("accessMode = %s", mode);
  restricted = false;
  timed = false;
  if (strcasecmp(mode, "open") == 0) {
    cpDebug("tftp access open");
  } else if (strcasecmp(mode, "restricted") == 0) {
    restricted = true;
    cpDebug("tftp access restricted");
  } else if (strcasecmp(mode, "timed") == 0) {
    timed = true;
    cpDebug("tftp access timed");
  } else {
    // An unknown word in the setting falls to restricted, which checks the address on top of what
    // timed checks.
    restricted = true;
    cpDebug("Invalid tftp access mode, defaulting to restricted");
  }
}

Result TFTPControl::Allow(int put, const char* path, const char* address) {
  return Allow(put, path, address, time(nullptr));
}

Result TFTPControl::Allow(int put, const char* path, const char* address, time_t now) {
  cpDebug("TFTPControlAllow()");
  bool restricted = false, timed = false;
  ParseAccessMode(restricted, timed);
  // In open mode both flags are false, and the request passes without the lock or the control
  // file.
  if (!restricted && !timed) return Result::Ok();
  cpScopeLock lock(LockFile());
  Result allowed = Decide(put, path, address, restricted, now);
  cpDebug("TFTPControlAllow return");
  return allowed;
}

// Needs the lock that Allow holds, as it reads the file anew. A control file that cannot be read
// fails the request instead of letting it through. The first check that fails gives the reason,
// and the address counts in restricted mode only.
Result TFTPControl::Decide(int put, const char* path, const char* address, bool restricted, time_t now) {
  if (!Read()) return Result::Failed("error from TCGetControl");
  const TFTPControlEntry* entry = Find(path);
  if (!entry) return Result::NotFound("Path entry not found");
  cpDebug("got path match");
  // A device allowed to fetch a staged file must not be able to overwrite it.
  if (entry->mPut != (put != 0)) return Result::Refused("Direction does not match");
  if (restricted && !entry->AddressMatches(address)) return Result::Refused("Address does not match");
  if (restricted) cpDebug("got address match");
  bool expired = entry->Expired(now);
  cpDebug("checked expiration");
  return expired ? Result::Refused("entry expired") : Result::Ok();
}

// path goes in and comes out: an empty one, or one that already has an entry, is replaced by a
// random name in the staging folder; a free one is kept.
bool TFTPControl::SetupAccess(std::string& path, bool put, const char* address, unsigned timeout) {
  cpScopeLock lock(LockFile());
  // A failed read, as when there is no control file yet, leaves the list empty, and the new entry
  // becomes the first.
  Read();
  while (path.empty() || Find(path)) {
    std::string name = RandomFilename();
    if (name.empty()) {
      cpLogError("no random bytes for a transfer file name");
      return false;
    }
    path = TFTPStageDir() + name;
  }
  // A leftover under this name goes before the permission exists. A file to be fetched must
  // therefore be staged after this call, or it is removed here.
  RemoveStagedFile(path);
  mEntries.emplace_back(put ? 1 : 0, path, address, timeout);
  if (!Write()) {
    cpLogError("cannot record the transfer permission for %s from %s", path.c_str(), address);
    mEntries.pop_back();
    return false;
  }
  return true;
}

void TFTPControl::FinishAccess(const std::string& path) {
  cpScopeLock lock(LockFile());
  if (!Read()) return;
  for (size_t i = 0; i < mEntries.size(); ++i) {
    // When no entry has this path, the staged file is left alone too; a cleanup of expired entries
    // may already have dealt with both.
    if (mEntries[i].mPath != path) continue;
    cpDebug("Removing %s entry for %s", mEntries[i].mPut ? "put" : "get", path.c_str());
    RemoveStagedFile(path);
    mEntries.erase(mEntries.begin() + static_cast<long>(i));
    Write();
    return;
  }
}

void TFTPControl::CleanupTimeouts() {
  cpDebug("cleanup timeouts");
  cpDebug("Cleaning up");
  cpScopeLock lock(LockFile());
  if (!Read()) return;
  time_t now = time(nullptr);
  size_t before = mEntries.size();
  // The index stays put after an erase, since the next entry moves into the gap: with the second
  // of three expired, the third is looked at next, at index 1.
  for (size_t i = 0; i < mEntries.size();) {
    if (!mEntries[i].Expired(now)) {
      ++i;
      continue;
    }
    cpDebug("Removing %s entry for %s", mEntries[i].mPut ? "put" : "get", mEntries[i].mPath.c_str());
    RemoveStagedFile(mEntries[i].mPath);
    mEntries.erase(mEntries.begin() + static_cast<long>(i));
  }
  // Each destroyed control object comes through here, so the file is rewritten only when something
  // expired.
  if (mEntries.size() != before) Write();
}

std::string TFTPFile::RequestName() const { return TFTPRequestName(mFilename); }

TFTPFile::~TFTPFile() {
  if (!mFilename.empty()) FinishAccess(mFilename);
}
