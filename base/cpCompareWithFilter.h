#ifndef VANTREL_BASE_CPCOMPAREWITHFILTER_H
#define VANTREL_BASE_CPCOMPAREWITHFILTER_H

// The one wildcard matcher for user-typed patterns: '*' stands for any run of
// characters (the empty run included), '?' for exactly one; an empty filter and
// "*" match everything. With ignoreCase only a-z and A-Z are folded.
// Matching takes time proportional to the text's length times the filter's.
// Filters are typed by users and kept in their settings, so their length is
// bounded: a longer filter matches no text.
constexpr unsigned kMostFilterLength = 512;
bool cpCompareWithFilter(bool ignoreCase, const char* text, const char* filter);

#endif
