#ifndef VANTREL_TRANSLATE_DIALECTPORTNAMES_H
#define VANTREL_TRANSLATE_DIALECTPORTNAMES_H

// The TCP and UDP port names each configuration dialect defines. The same
// name can mean different ports on different devices ("kerberos" is 750 on
// ASA, "radius" 1645 on ASA and 1812 on JUNOS, "kpasswd" 761 on JUNOS), so
// a configuration's names are read only through its own dialect's table; a
// name the dialect does not define is no port.
enum class PortDialect { kIOS, kASA, kJunos };

// A decimal number up to 65535 (a larger one names no port), or a name of the
// dialect (case ignored).
bool DialectPortNumber(PortDialect dialect, const char* text, unsigned short& port);

// A JUNOS port value: one port, or a range "low-high" whose ends are
// numbers or names.
bool JunosPortRange(const char* text, unsigned int& low, unsigned int& high);

#endif
