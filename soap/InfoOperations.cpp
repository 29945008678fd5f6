/*
 * Answers web service requests for the records of one kind as rows, and for the configuration of
 * one device. Each operation describes its request and reply in InType and OutType, and Run must
 * then produce elements under those same names. For the info operations the table name decides
 * everything: the record class, the operation and row type names, and whether a status can be
 * asked for. The column names come from the record's InfoTableHeadings both in the schema and in
 * the reply, which keeps the two in step.
 */
#include "soap/InfoOperations.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "base/cpsNumbers.h"
#include "db/Schema.h"
#include "devices/DeviceRunner.h"
#include "records/Device.h"
#include "records/Interface.h"
#include "soap/WebServiceSession.h"
#include "soap/WebServices.h"

namespace {

// A new empty record of the kind, from the factory the program handed over;
// null when there is none.
std::unique_ptr<Schema> RecordOfKind(const std::string& table) {
  const WebServiceParts& parts = GetWebServiceParts();
  if (!parts.registerSchema) return nullptr;
  SchemaFactory factory;
  parts.registerSchema(factory);
  std::string name = table;
  return std::unique_ptr<Schema>(factory.Create(name));
}

// Matched by exact heading text; a column under another heading is declared as a string.
bool IsIdColumn(const std::string& heading) { return heading == "ID" || heading == "ACL" || heading == "Device"; }

}  // namespace

// Drops the last character, whatever it is, so "interfaces" gives "interfaceInfo". The empty test
// keeps size() - 1 from wrapping around.
std::string GetInfo::Singular() const { return mTable.substr(0, mTable.empty() ? 0 : mTable.size() - 1) + "Info"; }

std::string GetInfo::Name() const {
  std::string singular = Singular();
  // Index 0 exists even for an empty table name, because Singular() ends in "Info". The cast is
  // needed since toupper is undefined for negative char values.
  singular[0] = static_cast<char>(toupper(static_cast<unsigned char>(singular[0])));
  return "Get" + singular;
}

void GetInfo::InType(WSDLBuilder& b, DOMElement* complexType) {
  WSDLLogin::AuthVars(b, b.Sequence(complexType));
  if (mTable == "interfaces") b.AddBool("includeStatus", 0, 1);
}

void GetInfo::OutType(WSDLBuilder& b, DOMElement* complexType) {
  DOMElement* rowSequence = b.Sequence(b.ComplexType(b.GetSchema(), Singular()));
  cpStringArray headings;
  // Without a record the row type is still declared, just with no columns from headings; Run fails
  // in that case.
  if (std::unique_ptr<Schema> record = RecordOfKind(mTable)) record->InfoTableHeadings(headings);
  for (uint32_t i = 0; i < headings.size(); ++i) {
    DOMElement* member = b.AddElem(rowSequence, "s:element", WSDLBuilder::kSchemaNs);
    b.SetAttribute(member, "name", headings.Get(i));
    b.SetAttribute(member, "type", IsIdColumn(headings.Get(i)) ? "s:int" : "s:string");
  }
  if (mTable == "interfaces") b.AddString("status", 0, 1);
  // AddType takes no parent, so the reply's sequence has to be opened first.
  b.Sequence(complexType);
  b.AddType(Singular() + "Array", "tns:" + Singular(), 0, -1);
  b.SetAttribute("nillable", "true");
}

Result GetInfo::Run(Request&, WSDLBuilder& b, DOMElement* out, DOMElement* in) {
  std::unique_ptr<Schema> record = RecordOfKind(mTable);
  bool withStatus = false;
  Result read;
  bool seen = false;
  WSDLBuilder::ForEachParameter(in, [&](const std::string& name, DOMElement* e) {
    // The return skips one element, not the rest of the walk, so seen is what makes the first
    // includeStatus win over later ones.
    if (mTable != "interfaces" || name != "includeStatus" || seen) return;
    seen = true;
    read = WSDLBuilder::BoolValue(e, withStatus);
  });
  if (!read.IsOk()) return read;
  cpStringArray headings;
  cpStringTable rows;
  if (record) record->InfoTableHeadings(headings);
  if (!record || !record->LoadInfoTable(rows).IsOk()) return Result::Failed("Error loading requested data");
  const std::string rowName = Singular() + "Array";
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    DOMElement* element = b.AddElem(out, rowName, "");
    // Stops at the shorter of headings and columns, so a cell is never written without its name.
    for (uint32_t column = 0; column < headings.size() && column < rows.Width(); ++column) {
      b.AddTextElem(element, headings.Get(column), rows.Get(column, row), "");
    }
    if (!withStatus) continue;
    Interface iface;
    // Relies on column 0 holding the interface's ID. When the load fails the row stays and only
    // its status is left out, which the schema allows with a minimum of 0.
    if (iface.Load(atoi(rows.Get(0, row))).IsOk()) b.AddTextElem(element, "status", Interface::StatusString(iface.Status()), "");
  }
  return Result::Ok();
}

void GetConfig::InType(WSDLBuilder& b, DOMElement* complexType) {
  WSDLLogin::AuthVars(b, b.Sequence(complexType));
  b.AddInt("ID", 1, 1);
}

void GetConfig::OutType(WSDLBuilder& b, DOMElement* complexType) {
  b.Sequence(complexType);
  b.AddString("configData", 1, 1);
}

Result GetRequestID(WSDLBuilder& b, DOMElement* in, int& id) {
  std::string text;
  if (!b.ChildElementText(text, in, "ID", "")) return Result::Refused("Missing: ID");
  // Negative numbers pass here and are left to the caller's load.
  if (!ParseInt32(text, id) || id == 0) return Result::Refused("Unexpected Value for: ID");
  return Result::Ok();
}

Result GetConfig::Run(Request&, WSDLBuilder& b, DOMElement* out, DOMElement* in) {
  int id = 0;
  Result read = GetRequestID(b, in, id);
  if (!read.IsOk()) return read;
  Device device;
  if (!device.Load(id).IsOk()) return Result::NotFound("Device not found");
  cpStringArray lines;
  if (!DeviceRunner(device).GetConfig(lines, "").IsOk()) return Result::Failed("Could not load config");
  // The reply is touched only from here on, so a refused or failed request adds nothing to out.
  std::string text;
  lines.Join(text, "\n");
  b.AddTextElem(out, "configData", text, "");
  return Result::Ok();
}
