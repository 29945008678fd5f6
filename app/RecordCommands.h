#ifndef VANTREL_APP_RECORDCOMMANDS_H
#define VANTREL_APP_RECORDCOMMANDS_H

#include <cstdio>
#include <string>

#include "base/Result.h"

// The maintenance commands that create and delete single records. Each answers
// the command's Result (see MiscTools.h); the messages go to standard output
// and error.

// An empty ACL (createlist) or network list (createnetwork, which prints the
// new id) of that name.
Result CreateListCommand(const std::string& name, bool network);
Result CreateGroupCommand(const std::string& name);
// Deletes an ACL; any other kind of list is left alone and the command fails.
Result DeleteListCommand(const std::string& list);
Result DeleteScheduleCommand(const std::string& schedule);
// Asks for the schedule's name, interface, kind, start and interval on the
// input, each again until the answer is acceptable; the end of the input
// ends the command as failed.
Result AddScheduleCommand(FILE* in);

#endif
