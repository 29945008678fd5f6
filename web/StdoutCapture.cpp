#include "web/StdoutCapture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

// A memory file a process keeps for its pages' output from one page to the
// next: creating one per page, filling fresh memory and freeing it all again
// cost a page reader a fifth of its time. A page is written over the last
// one from the start, and only what it wrote is read. A child of the
// process shares the open file, and with it the file's offset, so it makes
// its own; so does a capture while another one runs.
class PageFile {
 public:
  // The file to write a page into, at its start; -1 when none can be made.
  static int Take() {
    if (sOwner != getpid()) {
      if (sFile >= 0) close(sFile);
      sFile = -1;
      sBusy = false;
      sOwner = getpid();
    }
    if (sBusy) return memfd_create("status-page", MFD_CLOEXEC);
    if (sFile < 0) sFile = KeptFile();
    if (sFile < 0 || lseek(sFile, 0, SEEK_SET) != 0) return -1;
    sBusy = true;
    return sFile;
  }
  // The page is read: a file kept far above a page's size (after a
  // download) gives its memory back.
  static void Give(int file, off_t written) {
    if (file != sFile) {
      if (file >= 0) close(file);
      return;
    }
    if (written > kKeptSize && ftruncate(sFile, 0) != 0) {
      close(sFile);
      sFile = -1;
    }
    sBusy = false;
  }

 private:
  static constexpr off_t kKeptSize = 4 * 1024 * 1024;

  // Never on a standard descriptor: a daemon whose standard output is
  // closed would get it as its standard output for good.
  static int KeptFile() {
    const int file = memfd_create("status-page", MFD_CLOEXEC);
    if (file < 0 || file > STDERR_FILENO) return file;
    const int moved = fcntl(file, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(file);
    return moved;
  }
  static int sFile;
  static pid_t sOwner;
  static bool sBusy;
};

int PageFile::sFile = -1;
pid_t PageFile::sOwner = 0;
bool PageFile::sBusy = false;

}  // namespace

bool StdoutCapture::Begin() {
  Flush();
  mSaved = dup(STDOUT_FILENO);
  mFile = PageFile::Take();
  if (mFile >= 0 && (mFile == STDOUT_FILENO || dup2(mFile, STDOUT_FILENO) >= 0)) return true;
  Restore(0);
  return false;
}

std::string StdoutCapture::End() {
  Flush();
  std::string text;
  const off_t written = lseek(mFile, 0, SEEK_CUR);
  if (written > 0) text.resize(static_cast<size_t>(written));
  size_t filled = 0;
  ssize_t got;
  while (filled < text.size() &&
         (got = pread(mFile, &text[filled], text.size() - filled, static_cast<off_t>(filled))) > 0)
    filled += static_cast<size_t>(got);
  text.resize(filled);
  Restore(written);
  return text;
}

void StdoutCapture::Flush() {
  std::cout.flush();
  fflush(stdout);
}

void StdoutCapture::Restore(off_t written) {
  if (mSaved >= 0) {
    dup2(mSaved, STDOUT_FILENO);
    close(mSaved);
  } else if (mFile != STDOUT_FILENO) {
    close(STDOUT_FILENO);
  }
  PageFile::Give(mFile, written);
  mSaved = mFile = -1;
}
