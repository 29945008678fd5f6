/*
 * Gives stored records their shared list and load-by-name behaviour, and keeps the registry that
 * turns a table name into a new record. The database methods connect first and hand a connection
 * error back unchanged. Load by name only finds the id, then leaves the reading to the record
 * type's own Load(int). In the registry, Create relies on HaveType, which relies on EnumTypes, so
 * a type can be created once its prototype is registered.
 */
#include "db/Schema.h"

#include <cstring>

#include "base/FieldCrypt.h"
#include "base/cpLog.h"
#include "base/cpString.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "db/DBConn.h"
#include "db/DBSession.h"

Result Schema::LoadInfoTable(cpStringTable& out) const {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  Result selected = DatabaseConnObj()->Select(out, Table(), InfoTableFields(), "", "id", 0, 0);
  if (!selected.IsOk()) return Result::Failed("Could not load list from database:  " + selected.Message());
  return selected;
}

void Schema::InfoTableHeadings(cpStringArray& out) const {
  out.PushCopy("ID");
  out.PushCopy("Name");
}

Result Schema::Load(const std::string& name) {
  Result connected = DatabaseConnect();
  if (!connected.IsOk()) return connected;
  int id = 0;
  std::string where = "mName='" + std::string(EscapeField(name)) + "'";
  // With LiveRows() "a=1" and the name x the condition becomes a=1 AND mName='x'. AND binds
  // tighter than OR, so a LiveRows() that contains OR must bring its own parentheses.
  if (!LiveRows().empty()) where = LiveRows() + " AND " + where;
  const Result found = DatabaseConnObj()->LookupValue(Table(), "id", where, id);
  if (found.IsOk()) return Load(id);
  // A lookup the database did not answer is no answer that the name is free.
  if (found.GetCode() != Result::Code::kNotFound) return found;
  cpLog(7) << Table() << " by name " << name << " not found";
  return Result::NotFound(std::string(Table()) + " " + name + " not found");
}

bool Schema::HaveField(const char* name) const {
  cpStringArray names;
  EnumFields(names);
  return name != nullptr && names.CountMatches(name) > 0;
}

// The cast is right only for pointers stored as Schema*, which Register's parameter type ensures.
void DeleteSchema(void* record) { delete static_cast<Schema*>(record); }

SchemaFactory::SchemaFactory() : mPrototypes(DeleteSchema) {}

void SchemaFactory::Register(Schema* prototype) { mPrototypes.Push(prototype); }

void SchemaFactory::EnumTypes(cpStringArray& out) const {
  for (size_t i = 0; i < mPrototypes.size(); i++) {
    const Schema* prototype = static_cast<const Schema*>(mPrototypes.Get(i));
    if (prototype != nullptr) out.PushCopy(prototype->Table());
  }
}

bool SchemaFactory::HaveType(std::string& name) const {
  cpStringArray types;
  EnumTypes(types);
  if (types.empty()) return false;
  types.Sort();
  types.AutoComplete(name);
  return types.CountMatches(name.c_str()) > 0;
}

Schema* SchemaFactory::Create(std::string& name) {
  // HaveType may have completed name in place, so the loop below compares the full table name.
  if (!HaveType(name)) return nullptr;
  for (size_t i = 0; i < mPrototypes.size(); i++) {
    Schema* prototype = static_cast<Schema*>(mPrototypes.Get(i));
    if (prototype != nullptr && name == prototype->Table()) return prototype->Clone();
  }
  return nullptr;
}
