#include "soap/HistoryOperations.h"

#include <cstdint>
#include <climits>
#include <cstdlib>

#include "base/cpStringTable.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"
#include "records/DeployLog.h"
#include "records/ListLog.h"
#include "soap/WebServiceSession.h"

namespace {

enum FieldType { kInt, kInteger, kString };

struct Field {
  const char* name;
  FieldType type;
};

// Request and response members, in their schema order.
const Field kListRequest[] = {{"ACLID", kInt},          {"count", kInt},
                              {"offset", kInt},         {"searchTimestampBegin", kInteger},
                              {"searchTimestampEnd", kInteger}, {"userName", kString}};
const Field kListEvent[] = {{"ID", kInt},           {"timestamp", kInteger}, {"ACLID", kInt},      {"ACLName", kString},
                            {"userName", kString},  {"description", kString}, {"comment", kString}};
const Field kDeployRequest[] = {{"interfaceID", kInt}, {"deviceID", kInt},
                                {"count", kInt},       {"offset", kInt},
                                {"userName", kString}, {"searchTimestampBegin", kInteger},
                                {"searchTimestampEnd", kInteger}};
const Field kDeployEvent[] = {{"ID", kInt},
                              {"interfaceID", kInt},
                              {"interfaceName", kString},
                              {"deviceName", kString},
                              {"startTimestamp", kInteger},
                              {"finishTimestamp", kInteger},
                              {"userName", kString},
                              {"comment", kString},
                              {"result", kString},
                              {"message", kString}};

template <size_t N>
void AddFields(WSDLBuilder& b, const Field (&fields)[N], int min) {
  for (const Field& f : fields) {
    if (f.type == kInt) b.AddInt(f.name, min, 1);
    if (f.type == kInteger) b.AddInteger(f.name, min, 1);
    if (f.type == kString) b.AddString(f.name, min, 1);
  }
}

// The event type in the schema, then the response: any number of its rows.
template <size_t N>
void EventTypes(WSDLBuilder& b, DOMElement* complexType, const std::string& typeName, const Field (&fields)[N]) {
  b.Sequence(b.ComplexType(b.GetSchema(), typeName));
  AddFields(b, fields, 1);
  b.Sequence(complexType);
  b.AddType(WSDLBuilder::ArrayTypeName(typeName), "tns:" + typeName, 0, -1);
}

// The request's parameters as the history loaders take them: the first
// element of each name counts, an absent one keeps its default.
struct HistoryQuery {
  WSDLBuilder& b;
  DOMElement* in;
  Result failure = Result::Ok();

  // A number beyond 32 bits, or no number, is kept as the failure: it must
  // not wrap round onto another record's history.
  int Int(const char* name, int absent) {
    std::string text;
    if (!b.ChildElementText(text, in, name, "")) return absent;
    int value = absent;
    if (!ParseInt32(text, value)) {
      failure = Result::Refused(std::string("Bad value for element: name=") + name + " value=" + text);
    }
    return value;
  }
  // Time bounds are unsigned 32-bit seconds; 0 or an empty element means no
  // bound. Any other text is kept as the failure: a bound misread would
  // answer another span of history as if it were the one asked for.
  long Time(const char* name) {
    std::string text;
    if (!b.ChildElementText(text, in, name, "")) return 0;
    std::string digits = text;
    cpsStripLeadingSpace(digits);
    cpsStripTrailingSpace(digits);
    if (digits.empty()) return 0;
    if (digits.size() > 10 || !cpsWholeStringIsNumber(digits.c_str()) || strtoull(digits.c_str(), nullptr, 10) > UINT32_MAX) {
      failure = Result::Refused(std::string("Bad value for element: name=") + name + " value=" + text);
      return 0;
    }
    return static_cast<long>(strtoul(digits.c_str(), nullptr, 10));
  }
  std::string Text(const char* name) const {
    std::string text;
    b.ChildElementText(text, in, name, "");
    return text;
  }
  unsigned Count() { return static_cast<unsigned>(Int("count", 1)); }
  unsigned Offset() { return static_cast<unsigned>(Int("offset", 0)); }
};

Result LoadingFailed() { return Result::Failed("Error loading data"); }

// A stored time as the interface gives it: the whole seconds, as a signed
// 32-bit number.
std::string Seconds(const char* stored) { return std::to_string(static_cast<int32_t>(atof(stored))); }

}  // namespace

void GetACLHistory::InType(WSDLBuilder& b, DOMElement* complexType) {
  WSDLLogin::AuthVars(b, b.Sequence(complexType));
  AddFields(b, kListRequest, 0);
}

void GetACLHistory::OutType(WSDLBuilder& b, DOMElement* complexType) {
  EventTypes(b, complexType, "ACLHistoryEvent", kListEvent);
}

Result GetACLHistory::Run(Request&, WSDLBuilder& b, DOMElement* out, DOMElement* in) {
  HistoryQuery q{b, in};
  // The loader takes an id below 1 for every list; a request names one list.
  const int listId = q.Int("ACLID", -1);
  if (!q.failure.IsOk() || listId < 1) return q.failure;
  const unsigned count = q.Count(), offset = q.Offset();
  const long begin = q.Time("searchTimestampBegin"), end = q.Time("searchTimestampEnd");
  if (!q.failure.IsOk()) return q.failure;
  cpStringTable rows;
  if (!LoadFilteredListLogTable(rows, listId, q.Text("userName"), begin, end, "", false, count, offset).IsOk()) {
    return LoadingFailed();
  }
  // Columns: id, list, list name, user, event, time, note, approval, approver.
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    DOMElement* event = b.AddElem(out, WSDLBuilder::ArrayTypeName("ACLHistoryEvent"), "");
    const std::string values[] = {rows.Get(0, row), Seconds(rows.Get(5, row)), rows.Get(1, row), rows.Get(2, row),
                                  rows.Get(3, row), ListLogEventString(atoi(rows.Get(4, row))), rows.Get(6, row)};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) b.AddTextElem(event, kListEvent[i].name, values[i], "");
  }
  return Result::Ok();
}

void GetDeployHistory::InType(WSDLBuilder& b, DOMElement* complexType) {
  WSDLLogin::AuthVars(b, b.Sequence(complexType));
  AddFields(b, kDeployRequest, 0);
}

void GetDeployHistory::OutType(WSDLBuilder& b, DOMElement* complexType) {
  EventTypes(b, complexType, "deployHistoryEvent", kDeployEvent);
}

Result GetDeployHistory::Run(Request&, WSDLBuilder& b, DOMElement* out, DOMElement* in) {
  HistoryQuery q{b, in};
  const int interfaceId = q.Int("interfaceID", -1), deviceId = q.Int("deviceID", -1);
  const unsigned count = q.Count(), offset = q.Offset();
  const long begin = q.Time("searchTimestampBegin"), end = q.Time("searchTimestampEnd");
  if (!q.failure.IsOk()) return q.failure;
  cpStringTable rows;
  if (!DeployLog::LoadFilteredTable(rows, "", interfaceId, deviceId, q.Text("userName"), -1, begin, end, "", false,
                                    count, offset, false)
           .IsOk()) {
    return LoadingFailed();
  }
  for (uint32_t row = 0; row < rows.Height(); ++row) {
    DOMElement* event = b.AddElem(out, WSDLBuilder::ArrayTypeName("deployHistoryEvent"), "");
    const std::string values[] = {rows.Get(kLogColumnID, row),         rows.Get(kLogColumnTarget, row),
                                  rows.Get(kLogColumnTargetName, row), rows.Get(kLogColumnDeviceName, row),
                                  Seconds(rows.Get(kLogColumnStart, row)), Seconds(rows.Get(kLogColumnFinish, row)),
                                  rows.Get(kLogColumnUser, row),       rows.Get(kLogColumnNote, row),
                                  rows.Get(kLogColumnResultName, row), rows.Get(kLogColumnMessage, row)};
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) b.AddTextElem(event, kDeployEvent[i].name, values[i], "");
  }
  return Result::Ok();
}
