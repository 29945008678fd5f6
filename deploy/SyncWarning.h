#ifndef VANTREL_DEPLOY_SYNCWARNING_H
#define VANTREL_DEPLOY_SYNCWARNING_H

#include <cstddef>
#include <string>

class cpNumberArray;

// The check made before interfaces are deployed from the interface pages: the
// imported lists that each interface's list uses should fit the interface's
// address family (an IPv6 marker "v6" in the import file name) and should
// carry today's date (UTC) when their file name has a date. The interface's
// own setup is checked too: a list its device leaves briefly unbound, and a
// Linux host's list that would drop this system's ssh session with the host.
// The answer is an HTML text for a confirmation box; the check reads and
// changes nothing.

// The warnings for the interfaces under their heading; empty when there is
// nothing to warn of. Only the first three warnings are written, followed by
// a count of those left out.
std::string SyncWarningMessage(const cpNumberArray& ids);

// The number of decimal digits from position on.
size_t CountLeadingDigits(const std::string& text, size_t position);

struct FileNameDate {
  int year = 0;
  int month = 0;
  int day = 0;
};
// The first date "YYYY-M-D" (month and day of one or two digits) in text,
// with a year after 1969, month 1 to 12 and day 1 to 31 (months' lengths are
// not checked); false when there is none.
bool FindFileNameDate(const std::string& text, FileNameDate& date);

#endif
