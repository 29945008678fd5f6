#ifndef VANTREL_APP_LISTFILECOMMANDS_H
#define VANTREL_APP_LISTFILECOMMANDS_H

#include <string>

#include "base/Result.h"

// The maintenance commands that move lists between the database and files.
// Progress and errors go to standard error, so that standard output carries
// only data. Each answers the command's Result (see MiscTools.h).

// The file forms a stored list is written in.
enum class ListFileForm { kStore, kCSV, kXml };

// export, csv and xml: the list named by list into file; "-" is standard
// output for the store and CSV forms, a file named "-" for XML. An existing
// file must be a regular file and is never reached through a symbolic link.
Result ExportListCommand(ListFileForm form, const std::string& list, const std::string& file);
// print: the list held in a store file ("-": standard input).
Result PrintListFileCommand(const std::string& file);
// import (replace false) and importover: the rules of one list of a file in
// any importable form ("-": standard input) appended to, or replacing those
// of, the list named by list, or a new list of that name. selection names
// the list when the file holds several; empty when not given.
Result ImportListCommand(bool replace, const std::string& file, const std::string& list, const std::string& selection);

#endif
