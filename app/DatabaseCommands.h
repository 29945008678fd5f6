#ifndef VANTREL_APP_DATABASECOMMANDS_H
#define VANTREL_APP_DATABASECOMMANDS_H

#include <string>

#include "base/Result.h"

class SchemaFactory;

// The maintenance commands on the database as a whole and on any stored record
// through its generic interface. Each answers the command's Result (see
// MiscTools.h).

// "sql" prints the table-creation script; "init" drops and recreates every
// table once the operator types "yes".
Result DatabaseCommand(const std::string& word);
// "Object types: " and the registered type names.
Result ListSchemaTypes(const SchemaFactory& factory);
// Completes an abbreviated type name in place; an unknown one is reported with
// the list of types.
bool CheckSchemaType(const SchemaFactory& factory, std::string& type);

// The record words of schema, get and set: TYPE, OBJECT and FIELD.
struct RecordWords {
  std::string type;
  std::string object;
  std::string field;
  bool haveObject;
  bool haveField;
};

// The field names of a type, or the type list without one.
Result SchemaCommand(SchemaFactory& factory, std::string type);
// A table of every record of the type, or the fields of one record.
Result GetCommand(SchemaFactory& factory, RecordWords words);
// Sets one field of one record and saves it; without a value one word is read
// from standard input.
Result SetCommand(SchemaFactory& factory, RecordWords words, const char* value);

#endif
