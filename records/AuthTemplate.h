#ifndef VANTREL_RECORDS_AUTHTEMPLATE_H
#define VANTREL_RECORDS_AUTHTEMPLATE_H

#include <optional>
#include <string>

#include "db/Schema.h"

// What SchemaGet shows for a stored password, set or not.
const char kHiddenSecret[] = "*****";

// A named set of device credentials, one row of auth_templates. The template
// "defaults" holds the global credentials of devices in credential mode
// Global. Passwords are plain in memory, encrypted in the table and never
// shown or logged.
class AuthTemplate : public Schema {
 public:
  AuthTemplate() {}
  ~AuthTemplate() override {}

  Schema* Clone() override { return new AuthTemplate(); }
  void EnumFields(cpStringArray& names) const override;
  Result Save() override;
  std::optional<std::string> SchemaGet(const std::string& name) override;
  Result SchemaSet(const std::string& name, const std::string& value) override;
  Result Load(int id) override;
  using Schema::Load;
  const char* Table() const override { return "auth_templates"; }

  const std::string& Name() const { return mName; }
  const std::string& LoginName() const { return mLoginName; }
  const std::string& Password() const { return mPassword; }
  const std::string& EnablePass() const { return mEnablePass; }
  void SetName(const std::string& name) { mName = name; }
  void SetLoginName(const std::string& name) { mLoginName = name; }
  void SetPassword(const std::string& password) { mPassword = password; }
  void SetEnablePass(const std::string& password) { mEnablePass = password; }

  // Reads the "defaults" row afresh; without one the template stays new,
  // named "defaults", with the credentials it held. Without a database
  // nothing changes.
  void LoadGlobalAuth();

 private:
  // The field of a schema name; null for an unknown name.
  std::string* Field(const std::string& name);

  std::string mName;
  std::string mLoginName;
  std::string mPassword;
  std::string mEnablePass;
};

#endif
