#ifndef VANTREL_TRANSLATE_CISCOSCANNER_H
#define VANTREL_TRANSLATE_CISCOSCANNER_H

class cpStringArray;
class cpStringTable;

// What a Cisco configuration holds: its access-list names (sorted, each once),
// its network and service object-group names (in order of appearance), and one
// binding row per interface: name, inbound list, outbound list, and "1" when
// the interface's last binding line was an IPv6 traffic filter, else "0".
// PIX and ASA lines "access-group NAME in|out interface IF" give a row for IF,
// after the rows of the interface blocks.
// The outputs are cleared first; true when any of them holds something.
bool ScanCiscoAccessLists(cpStringArray& lists, cpStringArray& networkGroups, cpStringArray& serviceGroups,
                          cpStringTable& bindings, const cpStringArray& config);
// The same, keeping only the list names.
bool ScanCiscoAccessLists(cpStringArray& lists, const cpStringArray& config);

// The lists an ASA applies to every interface at once ("access-group NAME
// global"), in order of appearance: no binding row can hold them, since an
// interface binds a list in or out of itself alone.
void ScanCiscoGlobalBindings(cpStringArray& lists, const cpStringArray& config);

// Appends every line of the configuration that does not belong to the named
// list: numbered lines wherever they stand, a named list's header and the
// indented block behind it.
bool RemoveAccessListFromIOSConfig(cpStringArray& config, const char* name, cpStringArray& out);

#endif
