#ifndef VANTREL_TRANSLATE_JUNOSSCANNER_H
#define VANTREL_TRANSLATE_JUNOSSCANNER_H

#include <string>

#include "base/cpStringArray.h"
#include "base/cpStringTable.h"

class JunosConfigIndex;

// What a JUNOS configuration holds, before anything is imported from it.

// Appends the name of every firewall filter (top level, under "firewall",
// either family, inside configuration groups; duplicates kept) and, when the
// interface table is empty, fills it with the interface bindings. The second
// array is only counted. True when anything JUNOS-like was found.
bool JuniperScanAccessLists(cpStringArray& filters, cpStringArray& second, cpStringTable& table, const char* text);
bool JuniperScanAccessLists(cpStringArray& filters, cpStringArray& second, cpStringTable& table, const char* text,
                            unsigned depth);
// The same for a configuration already indexed, whose comments the index
// protected once for the scan and every conversion after it.
bool JuniperScanAccessLists(cpStringArray& filters, cpStringArray& second, cpStringTable& table,
                            const JunosConfigIndex& config);
// Whether a full reading of the text could find anything: a text without
// it is refused before any copy is made.
bool JuniperMayHoldFilters(const char* text);
bool JuniperFileScanAccessLists(cpStringArray& filters, cpStringArray& second, cpStringTable& table,
                                const std::string& path);

// The interface table of the top-level "interfaces" block: one row of four
// cells per family statement of every unit: the interface name (":" and the
// unit number unless it is 0), the input filter, the output filter, and "0"
// for "family inet" or "1" for "family inet6".
void JuniperScanInterfaces(cpStringTable& table, const char* text);

#endif
