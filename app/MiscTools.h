#ifndef VANTREL_APP_MISCTOOLS_H
#define VANTREL_APP_MISCTOOLS_H

#include <string>

#include "base/Result.h"

class Schema;

// The maintenance commands: words[0] is the program, words[1] the command
// word, the arguments follow. Checks the arguments, then that root runs it,
// then (except for the export commands) becomes the web-server account and
// acts as the login "root". The login given with "-l" is not used. Answers 0
// when the command succeeded, else 1; bad arguments end the process with 2.
int MiscTools(int count, char** words, const std::string& login);

// Loads the record named by text: "id:N" loads id N only; otherwise by name,
// and when no record has that name and text is a whole number, by that id.
// Answers the last lookup's result. Unless quiet, a record not found is
// reported on standard error; its reason is left for the command's ending.
Result LoadRecordArgument(Schema& record, const std::string& text, bool quiet);
// True when text begins with "id:"; id is then atoi of the rest, or 0 (no
// record) when that number does not fit an int.
bool ParseIdArgument(const std::string& text, int& id);
// The id of the interface named by text (as LoadRecordArgument, not quiet).
Result InterfaceIdArgument(const std::string& text, int& id);

// Each command answers a Result; a failure's message is printed on a line of
// its own once the command has ended, after the command's own lines. This is
// the failure of a command that has printed all it knows: nothing is added.
Result Reported();

#endif
