#ifndef VANTREL_ACL_BASESHIM_H
#define VANTREL_ACL_BASESHIM_H

#include <string>
#include <vector>

// Stand-ins for foundation helpers that are being built alongside; removed in
// favour of the base library's own once it has them.
bool cpsWholeStringIsNumber(const char* text);
bool cpsWholeStringIsNumberInRange(const char* text, int low, int high);
// The whitespace-separated words of a text; false for a null text.
bool ShimSplitWords(const char* text, std::vector<std::string>& words);

#endif
