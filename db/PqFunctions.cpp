// The database client library's functions, loaded when a process first
// talks to the database, where the client's static archive is missing: the
// shared client brings Kerberos, LDAP, SASL and a second TLS stack with it,
// which a page that never opens a connection (the login form, the
// command-line help, most of the import and render paths) would otherwise
// load at every start.
#ifndef VANTREL_LIBPQ_LINKED
#include <libpq-fe.h>

#include "base/lazy/LazyLibrary.h"

namespace {

LazyLibrary gPq("libpq.so.5");

}  // namespace

typedef const char* const* Texts;

VANTREL_LAZY_FUNCTION(gPq, PGconn*, PQconnectdbParams, (Texts keywords, Texts values, int expand),
                      (keywords, values, expand))
VANTREL_LAZY_FUNCTION(gPq, void, PQfinish, (PGconn * conn), (conn))
VANTREL_LAZY_FUNCTION(gPq, void, PQreset, (PGconn * conn), (conn))
VANTREL_LAZY_FUNCTION(gPq, ConnStatusType, PQstatus, (const PGconn* conn), (conn))
VANTREL_LAZY_FUNCTION(gPq, PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn))
VANTREL_LAZY_FUNCTION(gPq, char*, PQerrorMessage, (const PGconn* conn), (conn))
VANTREL_LAZY_FUNCTION(gPq, int, PQsocket, (const PGconn* conn), (conn))
VANTREL_LAZY_FUNCTION(gPq, PQnoticeProcessor, PQsetNoticeProcessor,
                      (PGconn * conn, PQnoticeProcessor processor, void* arg), (conn, processor, arg))
VANTREL_LAZY_FUNCTION(gPq, PGresult*, PQexec, (PGconn * conn, const char* query), (conn, query))
VANTREL_LAZY_FUNCTION(gPq, PGresult*, PQexecParams,
                      (PGconn * conn, const char* command, int count, const Oid* types, Texts values,
                       const int* lengths, const int* formats, int resultFormat),
                      (conn, command, count, types, values, lengths, formats, resultFormat))
VANTREL_LAZY_FUNCTION(gPq, PGresult*, PQprepare,
                      (PGconn * conn, const char* name, const char* query, int count, const Oid* types),
                      (conn, name, query, count, types))
VANTREL_LAZY_FUNCTION(gPq, PGresult*, PQexecPrepared,
                      (PGconn * conn, const char* name, int count, Texts values, const int* lengths,
                       const int* formats, int resultFormat),
                      (conn, name, count, values, lengths, formats, resultFormat))
VANTREL_LAZY_FUNCTION(gPq, ExecStatusType, PQresultStatus, (const PGresult* result), (result))
VANTREL_LAZY_FUNCTION(gPq, char*, PQresultErrorField, (const PGresult* result, int field), (result, field))
VANTREL_LAZY_FUNCTION(gPq, int, PQntuples, (const PGresult* result), (result))
VANTREL_LAZY_FUNCTION(gPq, int, PQnfields, (const PGresult* result), (result))
VANTREL_LAZY_FUNCTION(gPq, char*, PQcmdStatus, (PGresult * result), (result))
VANTREL_LAZY_FUNCTION(gPq, char*, PQcmdTuples, (PGresult * result), (result))
VANTREL_LAZY_FUNCTION(gPq, char*, PQgetvalue, (const PGresult* result, int row, int field), (result, row, field))
VANTREL_LAZY_FUNCTION(gPq, void, PQclear, (PGresult * result), (result))

#endif
