#ifndef VANTREL_TRANSLATE_HUGEPAGES_H
#define VANTREL_TRANSLATE_HUGEPAGES_H

#include <cstddef>

// Asks the system to back a large buffer, not yet filled, with huge pages
// where it offers them: filling a copy of many megabytes then takes a
// handful of page faults instead of one per 4 KB page, which on some
// machines costs more than reading the whole text. Buffers smaller than
// one huge page (2 MB), and systems without huge pages, are left as they are.
void AdviseHugePages(void* data, size_t size);

#endif
