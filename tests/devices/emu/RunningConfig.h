#ifndef VANTREL_TESTS_DEVICES_EMU_RUNNINGCONFIG_H
#define VANTREL_TESTS_DEVICES_EMU_RUNNINGCONFIG_H

#include <string>

// A firewall's access lists and their bindings as configuration lines: the
// running configuration in the login's home ("running-config") and the one
// a reload would bring back ("startup-config"), so tests can see which
// lists a firewall runs and has saved. The scenario's "running" action
// hands it each line that changes them: access-list lines, clearing a list
// (ASA "clear configure access-list" and PIX "no access-list"), binding and
// unbinding with access-group (one list per interface and direction), and
// "write memory".
void ApplyToRunningConfig(const std::string& line);

#endif
