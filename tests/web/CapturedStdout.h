#ifndef VANTREL_TESTS_WEB_CAPTUREDSTDOUT_H
#define VANTREL_TESTS_WEB_CAPTUREDSTDOUT_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/web/PageCapture.h"

// What the body writes to standard output (a forwarded page's answer, a
// download written past the page frame).
template <typename Body>
std::string CapturingStdout(Body body) {
  fflush(stdout);
  char path[] = "/tmp/vantrel-page-stdout.XXXXXX";
  int file = mkstemp(path);
  unlink(path);
  int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  body();
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  char chunk[65536];
  ssize_t got;
  off_t offset = 0;
  while ((got = pread(file, chunk, sizeof chunk, offset)) > 0) {
    text.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
  close(file);
  CapturePageText(text);
  return text;
}

#endif
