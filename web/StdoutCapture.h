#ifndef VANTREL_WEB_STDOUTCAPTURE_H
#define VANTREL_WEB_STDOUTCAPTURE_H

#include <sys/types.h>

#include <string>

// Standard output led into a memory file while a page runs, so that
// templated pages, direct header writes and downloads all land in the answer
// in the order the page wrote them. A daemon may run with standard output
// closed; it is closed again afterwards. Captures nest: one begun while
// another runs gets a file of its own.
class StdoutCapture {
 public:
  // False, with standard output as it was, when no file can be had.
  bool Begin();
  // Gives standard output back and answers what was written meanwhile (up
  // to the shared offset, where the page stopped writing), read straight
  // into a text of its size: a page is tens of kilobytes, and every copy of
  // it counts.
  std::string End();

 private:
  static void Flush();
  void Restore(off_t written);

  int mFile = -1;
  int mSaved = -1;
};

#endif
