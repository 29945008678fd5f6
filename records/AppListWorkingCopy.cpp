/*
 * Turns an AppList, unsaved changes included, into one text and rebuilds it from such a text.
 * PackWorkingCopy appends the fields in the order of WorkingCopyField and UnpackWorkingCopy
 * fetches them by those indexes, so the enum and both methods have to change together. Tables and
 * entries are binary, so each becomes Base64 text of its own before the whole array is encoded
 * again.
 */
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "base/cpBase64.h"
#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "base/cpStringTable.h"
#include "records/AppList.h"

// A working copy is a string array of the fields below, packed and written
// in Base64 so that it travels as one text.

namespace {

// kFieldCount stays last: it equals the number of fields above it, and a packed array of another
// size is refused.
enum WorkingCopyField {
  kFieldID,
  kFieldType,
  kFieldName,
  kFieldTime,
  kFieldDataLoaded,
  kFieldNeedApproval,
  kFieldDeleted,
  kFieldDirty,
  kFieldPendingEvent,
  kFieldPendingNote,
  kFieldChangeStamp,
  kFieldCopyStamp,
  kFieldPendingAuthors,
  kFieldImportFilename,
  kFieldOverridesLoaded,
  kFieldTargetOverrides,
  kFieldDeviceOverrides,
  kFieldStore,
  kFieldCount,
};

// Encodes in place, so the caller's buffer holds the Base64 text afterwards.
bool PushBytes(cpStringArray& fields, cpBuffer& bytes) {
  return cpBase64Encode(bytes) && fields.PushCopy(bytes.c_str()) != nullptr;
}

bool PushTable(cpStringArray& fields, const cpStringTable& table) {
  cpBuffer packed;
  return table.Pack(packed) && PushBytes(fields, packed);
}

bool ReadBytes(const char* text, cpBuffer& bytes) {
  bytes = text;
  return cpBase64Decode(bytes);
}

// Login names hold no newline.
bool PushAuthors(cpStringArray& fields, const std::vector<std::string>& authors) {
  // The last name gets its newline too: "ann" and "bob" become "ann\nbob\n", and no authors become
  // an empty text.
  std::string joined;
  for (const std::string& author : authors) joined += author + "\n";
  return fields.PushCopy(joined) != nullptr;
}

// Takes only names closed by a newline. For "ann\nbob\n" the ends found are 3 and 7; the search
// from 8 finds none and stops, so no empty name is added at the end.
std::vector<std::string> ReadAuthors(const std::string& joined) {
  std::vector<std::string> authors;
  for (size_t at = 0, end; (end = joined.find('\n', at)) != std::string::npos; at = end + 1)
    authors.push_back(joined.substr(at, end - at));
  return authors;
}

bool ReadTable(const char* text, cpStringTable& table) {
  cpBuffer packed;
  return ReadBytes(text, packed) && table.Unpack(packed);
}

// The time is written in hexadecimal so that it reads back to the same bits.
std::string ExactNumber(double value) {
  // For example, 1.5 may be written as 0x1.8p+0, which strtod reads back without rounding.
  char text[64];
  snprintf(text, sizeof text, "%a", value);
  return text;
}

}  // namespace

Result AppList::PackWorkingCopy(std::string& out) {
  cpStringArray fields;
  cpBuffer store;
  // The && chain runs left to right, which fixes each field's position, and stops at the first
  // failure, so a shortened array is never packed.
  bool ok = fields.Construct("%u", GetID()) && fields.Construct("%d", GetListType()) &&
            fields.PushCopy(GetComment()) && fields.PushCopy(ExactNumber(mMTime)) &&
            fields.PushCopy(mDataLoaded ? "1" : "0") && fields.PushCopy(mNeedApproval ? "1" : "0") &&
            fields.PushCopy(mDeleted ? "1" : "0") && fields.PushCopy(mDirty ? "1" : "0") &&
            fields.Construct("%d", mPendingEvent) && fields.PushCopy(mPendingNote) &&
            fields.Construct("%" PRIu64, mChangeStamp) && fields.Construct("%" PRIu64, mCopyStamp) &&
            PushAuthors(fields, mPendingAuthors) && fields.PushCopy(mImportFilename) &&
            fields.PushCopy(mOverridesLoaded ? "1" : "0") && PushTable(fields, mTargetOverrides) &&
            PushTable(fields, mDeviceOverrides) && WriteToBufferV7(store, true) && PushBytes(fields, store);
  cpBuffer packed;
  if (!ok || !fields.Pack(packed) || !cpBase64Encode(packed))
    return Result::Failed("The working copy of list " + std::to_string(GetID()) + " could not be packed");
  // Assigned only after every step has succeeded, so a failure leaves the caller's text as it was.
  out.assign(packed.c_str(), packed.length());
  return Result::Ok();
}

Result AppList::UnpackWorkingCopy(const std::string& packed) {
  const Result unreadable = Result::Refused("A packed working copy of a list does not read");
  cpBuffer bytes;
  cpStringArray fields;
  // The size check comes before any Get, so every index of the enum is present below.
  if (!ReadBytes(packed.c_str(), bytes) || !fields.Unpack(bytes) || fields.size() != kFieldCount) return unreadable;
  // Whatever can be refused is decoded into locals first, while the list is still untouched.
  cpStringTable targets;
  cpStringTable devices;
  cpBuffer store;
  ACLList entries;
  if (!ReadTable(fields.Get(kFieldTargetOverrides), targets) ||
      !ReadTable(fields.Get(kFieldDeviceOverrides), devices) || !ReadBytes(fields.Get(kFieldStore), store) ||
      entries.ReadFromBuffer(store) == 0)
    return unreadable;
  // No refusal is possible from here on, so the old content can go.
  clear();
  // The cast assigns the ACLList part alone; the AppList members are set one by one below.
  static_cast<ACLList&>(*this) = entries;
  // Referenced objects are looked up afresh, as LoadNormal leaves them.
  Sublists().clear();
  Networks().clear();
  Services().clear();
  SetID(fields.toi(kFieldID));
  // The type and name are the record's, which the stored form need not hold.
  SetListType(fields.toi(kFieldType));
  SetComment(fields.Get(kFieldName));
  mMTime = strtod(fields.Get(kFieldTime), nullptr);
  mDataLoaded = fields.toi(kFieldDataLoaded) != 0;
  mNeedApproval = fields.toi(kFieldNeedApproval) != 0;
  mDeleted = fields.toi(kFieldDeleted) != 0;
  mDirty = fields.toi(kFieldDirty) != 0;
  mPendingEvent = fields.toi(kFieldPendingEvent);
  mPendingNote = fields.Get(kFieldPendingNote);
  mChangeStamp = strtoull(fields.Get(kFieldChangeStamp), nullptr, 10);
  mCopyStamp = strtoull(fields.Get(kFieldCopyStamp), nullptr, 10);
  mPendingAuthors = ReadAuthors(fields.Get(kFieldPendingAuthors));
  mImportFilename = fields.Get(kFieldImportFilename);
  mOverridesLoaded = fields.toi(kFieldOverridesLoaded) != 0;
  mTargetOverrides = targets;
  mDeviceOverrides = devices;
  // Changes made here later must get stamps above the adopted one, or a version could name two
  // different states.
  StampsAfter(mChangeStamp);
  return Result::Ok();
}
