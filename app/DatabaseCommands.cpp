/*
 * Prints the table-creation script, resets the database after confirmation, and lists, shows or
 * changes stored records of a type chosen at run time. The record commands share one path: the
 * type name is checked against the factory, an empty record is created from it, and the rest goes
 * through the generic Schema interface, so no record class is named here. Failures leave in two
 * ways: Reported() once a message has been printed here, or the failing Result itself, whose
 * reason is still to be shown.
 */
#include "app/DatabaseCommands.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "app/MiscTools.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/InitTables.h"
#include "db/Schema.h"

namespace {

std::string Joined(const cpStringArray& names) {
  std::string text;
  names.Join(text, ", ");
  return text;
}

// A new empty record of the checked type; null after the message.
std::unique_ptr<Schema> CreateRecord(SchemaFactory& factory, std::string& type) {
  std::unique_ptr<Schema> record(factory.Create(type));
  if (!record) fprintf(stderr, "Error creating object of type %s\n", type.c_str());
  return record;
}

// Every record of the type under its column headings, aligned. A failure's
// reason is left for the command's ending to print.
Result PrintRecordTable(const Schema& record) {
  cpStringTable rows;
  Result loaded = record.LoadInfoTable(rows);
  if (!loaded.IsOk()) return loaded;
  cpStringArray headings;
  record.InfoTableHeadings(headings);
  cpStringTable table;
  // The cells are pushed as one flat run, so the width decides where rows break: with three
  // headings, cells 0 to 2 are the heading row and cells 3 to 5 the first record.
  table.SetWidth(headings.size());
  for (uint32_t i = 0; i < headings.size(); ++i) table.push_back(headings.Get(i));
  for (uint32_t i = 0; i < rows.size(); ++i) table.push_back(rows.Get(i));
  table.Align();
  table.Print();
  return Result::Ok();
}

}  // namespace

Result DatabaseCommand(const std::string& word) {
  if (word == "sql") {
    std::string script;
    GetInitTablesSQL(script);
    printf("%s\n", script.c_str());
    return Result::Ok();
  }
  // The prompt has no newline at its end, so it is flushed before the program waits for the
  // answer.
  fputs("This will overwrite all data in your current database.\nEnter yes to confirm:[yes/no] ", stdout);
  fflush(stdout);
  // The end of the input leaves the answer empty, which cancels.
  std::string answer;
  // Reads one word and compares it exactly: "y" or "YES" cancels.
  std::cin >> answer;
  if (answer != "yes") {
    fputs("Reset cancelled.\n", stdout);
    return Reported();
  }
  fputs("Resetting database\n", stdout);
  fflush(stdout);
  return ResetDatabaseTables();
}

Result ListSchemaTypes(const SchemaFactory& factory) {
  cpStringArray types;
  factory.EnumTypes(types);
  if (types.empty()) {
    fputs("No object types are registered: the program was built without its record schemas\n", stderr);
    return Reported();
  }
  printf("Object types: %s\n", Joined(types).c_str());
  return Result::Ok();
}

bool CheckSchemaType(const SchemaFactory& factory, std::string& type) {
  // HaveType may rewrite type, so callers go on with the completed name, not the one typed.
  if (factory.HaveType(type)) return true;
  fprintf(stderr, "No such object type %s\n", type.c_str());
  (void)ListSchemaTypes(factory);
  return false;
}

Result SchemaCommand(SchemaFactory& factory, std::string type) {
  if (type.empty()) return ListSchemaTypes(factory);
  if (!CheckSchemaType(factory, type)) return Reported();
  std::unique_ptr<Schema> record = CreateRecord(factory, type);
  if (!record) return Reported();
  cpStringArray fields;
  record->EnumFields(fields);
  printf("Schema fields: %s\n", Joined(fields).c_str());
  return Result::Ok();
}

Result GetCommand(SchemaFactory& factory, RecordWords words) {
  if (words.type.empty()) return ListSchemaTypes(factory);
  if (!CheckSchemaType(factory, words.type)) return Reported();
  std::unique_ptr<Schema> record = CreateRecord(factory, words.type);
  if (!record) return Reported();
  // Tests the flag, not the text, so an object given as an empty string is still looked up instead
  // of listing the whole table.
  if (!words.haveObject) return PrintRecordTable(*record);
  Result loaded = LoadRecordArgument(*record, words.object, /*quiet=*/false);
  if (!loaded.IsOk()) return loaded;
  cpStringArray fields;
  if (words.haveField) {
    fields.push_back(words.field);
  } else {
    record->EnumFields(fields);
  }
  for (uint32_t i = 0; i < fields.size(); ++i) {
    // No value means an unknown field and ends the command; an empty value is valid and prints as
    // "type(object).field=".
    const std::optional<std::string> value = record->SchemaGet(fields.Get(i));
    if (!value) {
      fputs("Error getting field: No such field\n", stderr);
      return Reported();
    }
    printf("%s(%s).%s=%s\n", words.type.c_str(), words.object.c_str(), fields.Get(i), value->c_str());
  }
  return Result::Ok();
}

Result SetCommand(SchemaFactory& factory, RecordWords words, const char* value) {
  if (!CheckSchemaType(factory, words.type)) return Reported();
  std::string text;
  if (value != nullptr) {
    text = value;
  } else {
    // Takes a single word: from the input "new name" only "new" is stored, so text with spaces has
    // to come in as value.
    std::cin >> text;
  }
  std::unique_ptr<Schema> record = CreateRecord(factory, words.type);
  if (!record) return Reported();
  Result loaded = LoadRecordArgument(*record, words.object, /*quiet=*/false);
  if (!loaded.IsOk()) return loaded;
  Result set = record->SchemaSet(words.field, text);
  // A refused value returns before Save is reached.
  if (!set.IsOk()) {
    fprintf(stderr, "Error setting field: %s\n", set.Message().c_str());
    return Reported();
  }
  Result saved = record->Save();
  if (!saved.IsOk()) {
    fprintf(stderr, "Error saving object: %s\n", saved.Message().c_str());
    return Reported();
  }
  return Result::Ok();
}
