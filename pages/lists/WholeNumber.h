#ifndef VANTREL_PAGES_LISTS_WHOLENUMBER_H
#define VANTREL_PAGES_LISTS_WHOLENUMBER_H

#include <optional>

class CgiEnv;

// A whole number written in decimal with nothing around it (a leading "-"
// allowed); one too large for a long reads as the largest (the smallest).
// Request items read with atoi would take "x" or "2x" for a number.
bool ReadWholeNumber(const char* text, long& value);

// A record id from the request's query items, read strictly: "5x" names no
// record, it is not record 5. None when the item is absent, unreadable or
// beyond int.
std::optional<int> QueryId(const CgiEnv& query, const char* name);


#endif
