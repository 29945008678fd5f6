/*
 * Keeps one template text for the whole process and checks it with stat on each call; another path
 * replaces the copy.
 */
#include "web/PageTemplate.h"

#include <sys/stat.h>

#include "base/cpFile.h"

namespace {

struct TemplateCopy {
  std::string path;
  struct stat file = {};
  std::string text;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

bool ReadPageTemplate(std::string& out, const std::string& path) {
  static TemplateCopy copy;
  struct stat now = {};
  if (stat(path.c_str(), &now) != 0) {
    out.clear();
    return false;
  }
  if (copy.path != path || !SameFile(copy.file, now)) {
    // Cleared before the read, so a failed read leaves nothing for a later call to match.
    copy.path.clear();
    if (!cpReadTextFile(copy.text, path)) {
      out.clear();
      return false;
    }
    copy.path = path;
    // Taken before the read, so a file changed in between is read again next time.
    copy.file = now;
  }
  out = copy.text;
  return true;
}
