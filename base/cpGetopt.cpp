#include "base/cpGetopt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cp {

int BSDopterr = 1;
int BSDoptind = 1;
int BSDoptopt = 0;
int BSDoptreset = 0;
char* BSDoptarg = nullptr;

namespace {

const int kBadOption = '?';
const int kMissingArgument = ':';

char kEnd[] = "";
// Where scanning stands inside the current argument ("-abc").
char* gPlace = kEnd;

void Complain(const char* options, const char* format) {
  if (BSDopterr && *options != ':') fprintf(stderr, format, program_invocation_short_name, BSDoptopt);
}

// Moves to the next argument: 0 when it holds options, -1 at the end of them,
// '?' for a long option ("--word"), which this getopt does not know.
int StartArgument(int argc, char* const* argv) {
  BSDoptreset = 0;
  if (BSDoptind >= argc || *(gPlace = argv[BSDoptind]) != '-') {
    gPlace = kEnd;
    return -1;
  }
  if (gPlace[1] && *++gPlace == '-') {
    if (gPlace[1]) return kBadOption;
    ++BSDoptind;  // "--" ends the options
    gPlace = kEnd;
    return -1;
  }
  return 0;
}

}  // namespace

int BSDgetopt(int argc, char* const* argv, const char* options) {
  if (!options) return -1;
  if (BSDoptreset || !*gPlace) {
    int start = StartArgument(argc, argv);
    if (start != 0) return start;
  }
  BSDoptopt = static_cast<unsigned char>(*gPlace++);
  const char* found = BSDoptopt == ':' ? nullptr : strchr(options, BSDoptopt);
  if (!found) {
    // A lone "-" (or the dash of "--word") is no option at all.
    if (BSDoptopt == '-') return -1;
    if (!*gPlace) ++BSDoptind;
    Complain(options, "%s: illegal option -- %c\n");
    return kBadOption;
  }
  if (found[1] != ':') {
    BSDoptarg = nullptr;
    if (!*gPlace) ++BSDoptind;
    return BSDoptopt;
  }
  if (*gPlace) {
    BSDoptarg = gPlace;
  } else if (argc <= ++BSDoptind) {
    gPlace = kEnd;
    if (*options == ':') return kMissingArgument;
    Complain(options, "%s: option requires an argument -- %c\n");
    return kBadOption;
  } else {
    BSDoptarg = argv[BSDoptind];
  }
  gPlace = kEnd;
  ++BSDoptind;
  return BSDoptopt;
}

}  // namespace cp
