#ifndef VANTREL_APP_STARTPAGES_H
#define VANTREL_APP_STARTPAGES_H

// Every start of the program touches much the same pages: the code the link
// gathers for page requests (cmake/ProgramOrder.txt), its zeroed data and,
// for a page request, the first part of its heap. One madvise call maps each
// range for a little less than the faults of its pages would cost one by
// one (bench/fault_costs.c prices both). Run before any constructor, with the
// program's environment.
void MapStartPages(char** envp);

// The first and the last of the functions the link gathers for page requests:
// the order file names them first and last.
extern "C" void vantrel_gathered_code_first();
extern "C" void vantrel_gathered_code_last();

// More than this between the two means the link did not gather the code (a
// build without the order file): mapping it all would cost more than the
// faults it saves.
constexpr unsigned long kGatheredCodeMost = 4 * 1024 * 1024;

#endif
