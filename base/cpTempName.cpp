#include "base/cpTempName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/cpArc4Random.h"

namespace cp {

namespace {

enum class Make { File, Directory };

// Fills the X run before the suffix; returns its start, or null when the
// random source failed.
char* FillVaryingPart(char* path, char* suffix) {
  char* at = suffix - 1;
  for (unsigned long pid = static_cast<unsigned long>(getpid()); at >= path && *at == 'X' && pid != 0; pid /= 10)
    *at-- = static_cast<char>('0' + pid % 10);
  while (at >= path && *at == 'X') {
    uint32_t random;
    if (!arc4random_checked(random)) return nullptr;
    uint32_t r = (random & 0xFFFF) % 52;
    *at-- = static_cast<char>(r < 26 ? 'A' + r : 'a' + (r - 26));
  }
  return at + 1;
}

// The directory the name goes into must exist and be a directory.
bool DirectoryIsUsable(char* path, char* start) {
  for (char* at = start; at > path; --at) {
    if (*at != '/') continue;
    *at = '\0';
    struct stat info;
    int result = stat(path, &info);
    *at = '/';
    if (result != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    return true;
  }
  return true;
}

// Steps the varying part to the next name (digits, then a-z, then A-Z, with a
// carry rightwards from Z); false when every name is used up.
bool NextName(char* start, char* suffix) {
  for (char* at = start;; ++at) {
    if (at == suffix || *at == '\0') return false;
    if (*at == 'Z') {
      *at = 'a';
      continue;
    }
    if (*at >= '0' && *at <= '9')
      *at = 'a';
    else if (*at == 'z')
      *at = 'A';
    else
      ++*at;
    return true;
  }
}

// One attempt at the current name: the descriptor, 0 for a directory made, or
// -1 with errno.
int Attempt(const char* path, Make make) {
  if (make == Make::File) return open(path, O_CREAT | O_EXCL | O_RDWR, 0600);
  return mkdir(path, 0700);
}

int TempNameFromTemplate(char* path, Make make, int suffixLength) {
  size_t length = strlen(path);
  if (suffixLength < 0 || static_cast<size_t>(suffixLength) >= length) {
    errno = EINVAL;
    return -1;
  }
  char* suffix = path + length - suffixLength;
  char* start = FillVaryingPart(path, suffix);
  if (!start) return -1;
  if (!DirectoryIsUsable(path, start)) return -1;
  for (;;) {
    int result = Attempt(path, make);
    if (result >= 0 || errno != EEXIST) return result;
    if (!NextName(start, suffix)) {
      errno = EEXIST;
      return -1;
    }
  }
}

}  // namespace

int mkstemp(char* path) { return TempNameFromTemplate(path, Make::File, 0); }

int mkstemps(char* path, int suffixLength) { return TempNameFromTemplate(path, Make::File, suffixLength); }

char* mkdtemp(char* path) { return TempNameFromTemplate(path, Make::Directory, 0) == 0 ? path : nullptr; }

}  // namespace cp
