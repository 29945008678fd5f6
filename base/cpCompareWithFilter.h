#ifndef VANTREL_BASE_CPCOMPAREWITHFILTER_H
#define VANTREL_BASE_CPCOMPAREWITHFILTER_H

// The one wildcard matcher for user-typed patterns: '*' stands for any run of
// characters (the empty run included), '?' for exactly one; an empty filter and
// "*" match everything. With ignoreCase only a-z and A-Z are folded.
bool cpCompareWithFilter(bool ignoreCase, const char* text, const char* filter);

#endif
