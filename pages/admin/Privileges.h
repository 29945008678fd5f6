#ifndef VANTREL_PAGES_ADMIN_PRIVILEGES_H
#define VANTREL_PAGES_ADMIN_PRIVILEGES_H

#include "base/cpConfig.h"
#include "base/cpString.h"
#include "web/Markup.h"

class Request;

// The privilege text of an account (its extra string) and the grid of check
// boxes the account editor shows for it. A privilege is a command and an
// object, as in 'write acl'; the stored text lists them separated by ",",
// where a command alone or followed by "*" stands for every object and "*"
// alone for every privilege. The authentication service applies the text
// (auth/CommandAllowed.h); these functions read it into settings whose keys
// are commands and whose values are the command's objects joined by ",", and
// write it back in one canonical form.

// Table orders: every loop over privileges runs in them.
extern const char* const kPrivilegeCommands[4];
extern const char* const kPrivilegeArguments[3];

// "sync" goes only with "device" and "approve" only with "acl"; any other
// command, known or not, with every object.
bool ValidPrivilegePair(const char* command, const char* argument);

bool HasCmdArg(const cpConfig& settings, const char* command, const char* argument);
// Adds a valid pair that is not there yet; anything else changes nothing.
void AddCmdArg(cpConfig& settings, const char* command, const char* argument);

// The canonical text: 'command argument' entries joined by "," in table
// order, a command holding all three objects as 'command *'; empty for none.
cpString ExtraFromSettings(const cpConfig& settings);
// Replaces the settings with what the text grants. A "*" entry grants every
// valid pair and ends the reading.
void SettingsFromExtra(cpConfig& settings, const char* extra);

// The grid (the approve row only when approval is in use); each valid pair a
// check box named command_argument, checked when the settings hold it.
Markup HTMLFromSettings(const cpConfig& settings);
// Replaces the settings with the boxes of the posted grid: a box counts when
// its value is "on" in any letter case.
void SettingsFromPost(Request& request, cpConfig& settings);
// Gives the posted settings what the stored text grants in the rows the grid
// left out (approve, while approval is not in use): a save changes only the
// privileges its form showed.
void KeepUnshownPrivileges(cpConfig& posted, const char* storedExtra);

// What each object covers, for both account pages.
Markup PrivilegeArgumentHelp();

#endif
