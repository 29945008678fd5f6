#ifndef VANTREL_DB_INITTABLES_H
#define VANTREL_DB_INITTABLES_H

#include <string>

#include "base/Result.h"

class DBConn;
class cpStringArray;

// The nineteen tables of the system: their creation script and their reset.

// Appends the table names in the order in which they are dropped.
void GetAllTables(cpStringArray& tables);
// The statements that create the indexes of the tables, each doing nothing
// where its index is there already: part of the creation script, and run on
// databases made before the index was.
void GetIndexStatements(cpStringArray& statements);
// The statements that keep list_counts (the number of lists of each type
// that are not deleted) following the lists table, ending with a fresh
// count; each can run again. Run after the creation script and at every
// daemon start.
void GetCountStatements(cpStringArray& statements);
Result RunCountStatements(DBConn& conn);
// Adds the index that serves name searches where the server allows the
// extension it needs; without it a search reads every name.
void AddNameSearchIndex(DBConn& conn);
// The creation script, indexes included, with the driver's type names filled
// in; out is left alone when no driver can be made.
void GetInitTablesSQL(std::string& out);
// Drops every table, runs the creation script and creates the id sequences on
// a connection of its own, reporting each failure on standard error. Prints
// "Database initialized." only when everything, sequences too, succeeded.
// A failure answers the connection's reason or that there were errors.
Result ResetDatabaseTables();

#endif
