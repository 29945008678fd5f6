#ifndef VANTREL_TRANSLATE_ADDRESSRANGE_H
#define VANTREL_TRANSLATE_ADDRESSRANGE_H

#include <utility>
#include <vector>

#include "acl/cpAddr.h"

// An address range as a rule can hold it: the fewest prefixes that together
// cover exactly the addresses from low to high, in rising order. Addresses
// and prefix lengths are in the 16-byte form, so an IPv4 range gives IPv4
// prefixes (lengths 96 and up). False, nothing added, when high lies below low.
typedef std::pair<cpAddr_t, unsigned int> AddressPrefix;
bool RangeToPrefixes(const cpAddr_t& low, const cpAddr_t& high, std::vector<AddressPrefix>& out);

#endif
