#ifndef VANTREL_DEVICES_DEVICETEXT_H
#define VANTREL_DEVICES_DEVICETEXT_H

#include <initializer_list>
#include <string>

// Whether text holds a byte below 0x20 or DEL. Names and credentials typed
// at a device's command line must not: a line break would type a command of
// its own.
bool HasControlCharacter(const std::string& text);

// The device's refusal in its answer to a show command: the first line that
// begins, blanks aside, with one of the family's refusal words ("%" for the
// Cisco line), without the blanks; "" for none. A refused read-back shows
// nothing, so its words must never be read as what it shows.
std::string RefusalIn(const char* output, std::initializer_list<const char*> starts);

#endif
