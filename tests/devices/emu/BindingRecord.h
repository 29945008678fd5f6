#ifndef VANTREL_TESTS_DEVICES_EMU_BINDINGRECORD_H
#define VANTREL_TESTS_DEVICES_EMU_BINDINGRECORD_H

#include <string>

// What a device's running configuration (the file "running-config" in the
// login's home, an IOS router's blocks or a firewall's lines) binds, one
// binding after the other in the order of the file: "INTERFACE DIRECTION
// LIST ENTRIES;", ENTRIES being the number of entries the list holds then
// (0 for a list the device does not have, which filters nothing).
std::string BindingState(const std::string& runningConfig);

// Whether a line the device received is one entry of a list, which changes
// no binding and is not recorded.
bool IsListEntry(const std::string& line);

#endif
