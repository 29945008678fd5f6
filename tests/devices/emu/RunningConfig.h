#ifndef VANTREL_TESTS_DEVICES_EMU_RUNNINGCONFIG_H
#define VANTREL_TESTS_DEVICES_EMU_RUNNINGCONFIG_H

#include <string>
#include <vector>

// A firewall's access lists and their bindings as configuration lines: the
// running configuration in the login's home ("running-config") and the one
// a reload would bring back ("startup-config"), so tests can see which
// lists a firewall runs and has saved. The scenario's "running" action
// hands it each line that changes them: access-list lines, clearing a list
// (ASA "clear configure access-list" and PIX "no access-list", which take
// every access-group line binding the list with it), binding and
// unbinding with access-group (one list per interface and direction), the
// PIX's global "established" lines and their removal, and "write memory".
// Returns the name of a list the line removes that the firewall does not
// hold, else "".
std::string ApplyToRunningConfig(const std::string& line);

// The message with its "%s" standing for the name.
std::string RunningConfigMessage(const std::string& message, const std::string& name);

// Replaces a configuration file in one step (written beside it, renamed), so
// a test never reads half of one.
void ReplaceConfigFile(const char* name, const std::vector<std::string>& lines);

#endif
