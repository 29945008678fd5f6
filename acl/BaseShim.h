#ifndef VANTREL_ACL_BASESHIM_H
#define VANTREL_ACL_BASESHIM_H

// Stand-ins for foundation helpers that are being built alongside; removed in
// favour of the base library's own once it has them.
bool cpsWholeStringIsNumber(const char* text);
bool cpsWholeStringIsNumberInRange(const char* text, int low, int high);

#endif
