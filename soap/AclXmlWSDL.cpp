// The schema types of the XML list document, for the web service's WSDL.
// A member of AclXml, built here because only the web service describes the
// document and the builder belongs to it.
#include "acl/AclXml.h"
#include "soap/WSDLBuilder.h"

namespace {

// The first four kinds are plain values, each with its own builder call in AddMember. kTyped
// refers to another type of the document, so it alone needs a type name.
enum MemberType { kString, kInt, kBool, kInteger, kTyped };

// One row of a member table. Each table ends with a row whose name is null, and that row is the
// only thing that stops the loop in OutputWSDLTypes, so new members go above it.
struct Member {
  const char* name;
  MemberType type;
  bool required;           // exactly once; otherwise optional
  const char* typeName;    // for kTyped: a type of the document, repeated
};

struct SchemaType {
  const char* name;
  const Member* members;
  const char* entryType;  // the type of a typed member that names none
};

const Member kEntry[] = {
    {"printableVersion", kString, false, nullptr}, {"entryNumber", kInt, false, nullptr},
    {"previousEntryNumber", kString, false, nullptr}, {"comparisonNotes", kString, false, nullptr},
    {"comment", kString, false, nullptr},           {"expiration", kString, false, nullptr},
    {"commentOnly", kBool, false, nullptr},         {"sublist", kInt, false, nullptr},
    {"rule", kString, false, nullptr},              {"protocol", kString, false, nullptr},
    {"source", kString, false, nullptr},            {"sourceNetwork", kInt, false, nullptr},
    {"sourcePort", kString, false, nullptr},        {"sourceService", kInt, false, nullptr},
    {"destination", kString, false, nullptr},       {"destinationNetwork", kInt, false, nullptr},
    {"destinationPort", kString, false, nullptr},   {"destinationService", kInt, false, nullptr},
    {"icmpMessage", kString, false, nullptr},       {"icmpType", kInt, false, nullptr},
    {"icmpCode", kInt, false, nullptr},             {"log", kBool, false, nullptr},
    {"established", kBool, false, nullptr},         {"count", kBool, false, nullptr},
    {nullptr, kString, false, nullptr},
};

// Only network is required here; the rest may be absent.
const Member kNetworkEntry[] = {
    {"printableVersion", kString, false, nullptr}, {"entryNumber", kInt, false, nullptr},
    {"previousEntryNumber", kString, false, nullptr}, {"comparisonNotes", kString, false, nullptr},
    {"comment", kString, false, nullptr},          {"expiration", kString, false, nullptr},
    {"rule", kString, false, nullptr},             {"network", kString, true, nullptr},
    {nullptr, kString, false, nullptr},
};

const Member kServiceEntry[] = {
    {"printableVersion", kString, false, nullptr}, {"entryNumber", kInt, false, nullptr},
    {"previousEntryNumber", kString, false, nullptr}, {"comparisonNotes", kString, false, nullptr},
    {"comment", kString, false, nullptr},          {"expiration", kString, false, nullptr},
    {"rule", kString, false, nullptr},             {"service", kString, true, nullptr},
    {nullptr, kString, false, nullptr},
};

// The members of the three list types; their entry type differs.
const Member kListMembers[] = {
    {"comment", kString, false, nullptr}, {"totalEntries", kInt, false, nullptr},
    {"ID", kInt, true, nullptr},          {"entry", kTyped, false, nullptr},
    {nullptr, kString, false, nullptr},
};

// Each typed member names its own type here, because the row of this table in kTypes gives no
// entry type to fall back on.
const Member kAccessControlList[] = {
    {"comment", kString, false, nullptr},
    {"ID", kInt, true, nullptr},
    {"modifyTime", kInteger, false, nullptr},
    {"ruleList", kTyped, false, "tns:ruleList"},
    // A network or service list is written whole under its own element.
    {"network", kTyped, false, "tns:networkList"},
    {"service", kTyped, false, "tns:serviceList"},
    {"networkDefinition", kTyped, false, "tns:networkList"},
    {"serviceDefinition", kTyped, false, "tns:serviceList"},
    {nullptr, kString, false, nullptr},
};

// Three rows share kListMembers, whose entry member names no type: in networkList it becomes
// tns:networkEntry, in ruleList tns:entry. A row with a null entry type must therefore have no
// typed member without a name of its own. Each name after "tns:" has to match a row here, or the
// schema would refer to a type it does not define.
const SchemaType kTypes[] = {
    {"entry", kEntry, nullptr},
    {"networkEntry", kNetworkEntry, nullptr},
    {"serviceEntry", kServiceEntry, nullptr},
    {"ruleList", kListMembers, "tns:entry"},
    {"networkList", kListMembers, "tns:networkEntry"},
    {"serviceList", kListMembers, "tns:serviceEntry"},
    {"access-control-list", kAccessControlList, nullptr},
};

// Plain members are added without a parent, so the builder must already stand in the sequence they
// belong to; only a typed member uses the sequence argument.
void AddMember(WSDLBuilder& builder, DOMElement* sequence, const Member& member, const char* entryType) {
  int min = member.required ? 1 : 0;
  switch (member.type) {
    case kString:
      builder.AddString(member.name, min, 1);
      break;
    case kInt:
      builder.AddInt(member.name, min, 1);
      break;
    case kInteger:
      builder.AddInteger(member.name, min, 1);
      break;
    case kBool:
      builder.AddBool(member.name, min, 1);
      // No element is passed, so this must directly follow AddBool, whose element it marks.
      builder.SetAttribute("default", "false");
      break;
    case kTyped:
      builder.AddElem(sequence, "s:element", WSDLBuilder::kSchemaNs);
      // Typed members take the bounds 0 and -1, any number of times, whatever their required flag
      // says. The member's own type name wins over the entry type.
      builder.SetAttributes(member.name, member.typeName ? member.typeName : entryType, 0, -1);
      break;
  }
}

}  // namespace

// Writes one complex type for each row of kTypes, in table order. CompareList's response refers to
// access-control-list by name, so renaming that row means changing it there too.
void AclXml::OutputWSDLTypes(WSDLBuilder& builder, DOMElement* schema) {
  for (const SchemaType& type : kTypes) {
    builder.ComplexType(schema, type.name);
    DOMElement* sequence = builder.Sequence(nullptr);
    for (const Member* member = type.members; member->name; ++member) AddMember(builder, sequence, *member, type.entryType);
  }
}
