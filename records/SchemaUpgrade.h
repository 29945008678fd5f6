#ifndef VANTREL_RECORDS_SCHEMAUPGRADE_H
#define VANTREL_RECORDS_SCHEMAUPGRADE_H

#include "base/Result.h"

class DBConn;

// Adds the columns that databases made by earlier versions lack, probing
// each column on its own, so an upgrade cut short completes at the next
// start and a current database is left alone. Runs at every daemon start on
// a connection of its own. What goes wrong is also written to standard
// error, as the daemon's start shows it; a failure means the schema could
// not be made current.
Result UpgradeDatabaseSchema();

// Fills lists.mDependencies of every list not deleted, bringing each list
// into shape on the way; a list that cannot be brought up to date is
// reported and skipped. Messages go to standard output; a failure means the
// lists could not be read.
Result RecomputeListDependencies(DBConn& conn);

#endif
