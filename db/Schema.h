#ifndef VANTREL_DB_SCHEMA_H
#define VANTREL_DB_SCHEMA_H

#include <optional>
#include <string>

#include "base/Result.h"
#include "base/cpPtrArray.h"

class cpStringArray;
class cpStringTable;

// The id of a record not yet stored.
const int kNewID = -1;

// The interface of every stored record: generic code creates, lists, reads,
// writes, loads and saves any record type by its table name.
class Schema {
 public:
  Schema() {}
  virtual ~Schema() {}

  virtual Schema* Clone() = 0;
  // Clears names and appends the field names SchemaGet and SchemaSet accept.
  virtual void EnumFields(cpStringArray& names) const = 0;
  virtual Result Save() = 0;
  // The field's text; none for a name the type does not have.
  virtual std::optional<std::string> SchemaGet(const std::string& name) = 0;
  // A refused name or value answers why.
  virtual Result SchemaSet(const std::string& name, const std::string& value) = 0;
  virtual Result Load(int id) = 0;
  // The table name, which is also the type's name in the registry.
  virtual const char* Table() const = 0;
  // Every record of the table as rows of InfoTableFields(), in id order.
  virtual Result LoadInfoTable(cpStringTable& out) const;
  virtual void InfoTableHeadings(cpStringArray& out) const;
  virtual std::string InfoTableFields() const { return "id, mName"; }
  virtual int ID() const { return mID; }
  virtual void SetID(int id) { mID = id; }
  // Looks the name up in the table's mName column, among the rows
  // LiveRows admits, and loads that row.
  virtual Result Load(const std::string& name);
  // The condition, joined with AND, that rows a name may mean satisfy; ""
  // for every row.
  virtual std::string LiveRows() const { return ""; }
  [[nodiscard]] virtual bool New() { return ID() == kNewID; }

  [[nodiscard]] bool HaveField(const char* name) const;

 private:
  int mID = kNewID;
};

// Frees a record through its virtual destructor; null is ignored.
void DeleteSchema(void* record);

// A registry of record prototypes keyed by table name; it owns them.
class SchemaFactory {
 public:
  SchemaFactory();
  virtual ~SchemaFactory() {}
  SchemaFactory(const SchemaFactory&) = delete;
  SchemaFactory& operator=(const SchemaFactory&) = delete;

  void Register(Schema* prototype);
  // Appends every registered type name.
  void EnumTypes(cpStringArray& out) const;
  // Completes an unambiguous prefix in place; true for an exact type name.
  [[nodiscard]] bool HaveType(std::string& name) const;
  // A new empty record of the type (completing name); the caller owns it.
  Schema* Create(std::string& name);

 private:
  cpPtrArray mPrototypes;
};

#endif
