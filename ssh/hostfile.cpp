#include "ssh/hostfile.h"

#include <openssl/hmac.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/cpArc4Random.h"
#include "base/cpB64.h"
#include "ssh/log.h"
#include "ssh/match.h"
#include "ssh/misc.h"
#include "ssh/runexit.h"
#include "ssh/xmalloc.h"

namespace ssh {

namespace {

const unsigned int kSaltLength = 20;

// The salt of a hashed name "|1|salt|hash" into salt; 0 when the name is not of that form.
int extract_salt(const char* s, unsigned int l, unsigned char* salt, size_t salt_len) {
  if (l < sizeof(HASH_MAGIC) - 1) {
    debug2("extract_salt: string too short");
    return 0;
  }
  if (strncmp(s, HASH_MAGIC, sizeof(HASH_MAGIC) - 1) != 0) {
    debug2("extract_salt: invalid magic identifier");
    return 0;
  }
  s += sizeof(HASH_MAGIC) - 1;
  l -= sizeof(HASH_MAGIC) - 1;
  const char* end = static_cast<const char*>(memchr(s, HASH_DELIM, l));
  if (end == nullptr) {
    debug2("extract_salt: missing salt termination character");
    return 0;
  }
  unsigned int b64len = end - s;
  if (b64len == 0 || b64len > 1024) {
    debug2("extract_salt: bad encoded salt length %u", b64len);
    return 0;
  }
  char b64salt[1025];
  memcpy(b64salt, s, b64len);
  b64salt[b64len] = '\0';
  unsigned char decoded[1024];
  int ret = cp::b64_pton(b64salt, decoded, sizeof(decoded));
  if (ret == -1) {
    debug2("extract_salt: salt decode error");
    return 0;
  }
  if (ret != static_cast<int>(salt_len)) {
    debug2("extract_salt: expected salt len %d, got %d", static_cast<int>(salt_len), ret);
    return 0;
  }
  memcpy(salt, decoded, salt_len);
  return 1;
}

// Whether the host field (from *cursor up to a blank) names host; moves the cursor past it.
bool HostFieldMatches(char** cursor, const char* host, const char* filename, int linenum) {
  char* cp = *cursor;
  char* field_end = cp;
  while (*field_end && *field_end != ' ' && *field_end != '\t') field_end++;
  *cursor = field_end;
  unsigned int len = field_end - cp;
  if (*cp != HASH_DELIM) return match_hostname(host, cp, len) == 1;
  char* hashed = host_hash(host, cp, len);
  if (hashed == nullptr) {
    debug("Invalid hashed host line %d of %s", linenum, filename);
    return false;
  }
  return strncmp(hashed, cp, len) == 0 && strlen(hashed) == len;
}

// Reads the file line by line; keytype is used when key is null.
HostStatus ScanHostfile(const char* filename, const char* host, const KeyRecord* key, int keytype, KeyRecord* found,
                        int* numret) {
  debug3("check_host_in_hostfile: filename %s", filename);
  FILE* f = fopen(filename, "r");
  if (f == nullptr) return HOST_NEW;
  HostStatus end_return = HOST_NEW;
  const int wanted_type = found->type;
  char line[8192];
  int linenum = 0;
  while (fgets(line, sizeof(line), f)) {
    linenum++;
    char* cp = line;
    while (*cp == ' ' || *cp == '\t') cp++;
    if (!*cp || *cp == '#' || *cp == '\n') continue;
    if (!HostFieldMatches(&cp, host, filename, linenum)) continue;
    // Each line's key is read afresh: a key of one type must not fix the
    // type that later lines for the host are read as.
    unsigned int kbits = 0;
    KeyRecord* line_key = key_new(wanted_type);
    if (!hostfile_read_key(&cp, &kbits, line_key)) {
      key_free(line_key);
      continue;
    }
    std::swap(*found, *line_key);
    key_free(line_key);
    if (numret != nullptr) *numret = linenum;
    if (key == nullptr) {
      if (found->type == keytype) {
        fclose(f);
        return HOST_FOUND;
      }
      continue;
    }
    if (key->type == KEY_RSA1 && kbits != key_size(found)) {
      logit("Warning: %s, line %d: keysize mismatch for host %s: actual %d vs. announced %d.", filename, linenum,
            host, key_size(found), kbits);
      logit("Warning: replace %d with %d in %s, line %d.", kbits, key_size(found), filename, linenum);
    }
    if (key_equal(key, found)) {
      debug3("check_host_in_hostfile: match line %d", linenum);
      fclose(f);
      return HOST_OK;
    }
    end_return = HOST_CHANGED;
  }
  fclose(f);
  return end_return;
}

}  // namespace

char* host_hash(const char* host, const char* stored, unsigned int stored_len) {
  static char encoded[1024];
  unsigned char salt[kSaltLength];
  if (stored == nullptr) {
    for (unsigned int i = 0; i < kSaltLength; i++) salt[i] = cp::arc4random() & 0xff;
  } else if (!extract_salt(stored, stored_len, salt, sizeof(salt))) {
    return nullptr;
  }
  unsigned char result[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), salt, sizeof(salt), reinterpret_cast<const unsigned char*>(host), strlen(host), result, &len);
  char uu_salt[64], uu_result[128];
  if (cp::b64_ntop(salt, sizeof(salt), uu_salt, sizeof(uu_salt)) == -1 ||
      cp::b64_ntop(result, len, uu_result, sizeof(uu_result)) == -1)
    fatal("host_hash: __b64_ntop failed");
  snprintf(encoded, sizeof(encoded), "%s%s%c%s", HASH_MAGIC, uu_salt, HASH_DELIM, uu_result);
  return encoded;
}

int hostfile_read_key(char** cursor, unsigned int* bits, KeyRecord* key) {
  char* cp = *cursor;
  while (*cp == ' ' || *cp == '\t') cp++;
  if (key_read(key, &cp) != 1) return 0;
  while (*cp == ' ' || *cp == '\t') cp++;
  *cursor = cp;
  *bits = key_size(key);
  return 1;
}

HostStatus check_host_in_hostfile(const char* filename, const char* host, const KeyRecord* key, KeyRecord* found,
                                  int* numret) {
  if (key == nullptr) fatal("no key to look up");
  return ScanHostfile(filename, host, key, 0, found, numret);
}

int lookup_key_in_hostfile_by_type(const char* filename, const char* host, int keytype, KeyRecord* found,
                                   int* numret) {
  return ScanHostfile(filename, host, nullptr, keytype, found, numret) == HOST_FOUND;
}

int add_host_to_hostfile(const char* filename, const char* host, const KeyRecord* key, int store_hash) {
  if (key == nullptr) return 1;
  FILE* f = fopen(filename, "a");
  if (f == nullptr) return 0;
  const char* name = host;
  if (store_hash) {
    name = host_hash(host, nullptr, 0);
    if (name == nullptr) {
      error("add_host_to_hostfile: host_hash failed");
      fclose(f);
      return 0;
    }
  }
  fprintf(f, "%s ", name);
  int success = 0;
  if (key_write(key, f))
    success = 1;
  else
    error("add_host_to_hostfile: saving key in %s failed", filename);
  fprintf(f, "\n");
  fclose(f);
  return success;
}

}  // namespace ssh
