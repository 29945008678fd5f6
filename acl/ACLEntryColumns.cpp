// A rule as ten text columns (the CSV list form), and a rule from the header
// of a captured packet.
#include <cstdio>
#include <cstring>
#include <string>

#include "acl/ACLEntry.h"
#include "acl/ProtocolNames.h"
#include "acl/acltext.h"
#include "base/cpBuffer.h"
#include "base/cpStringArray.h"
#include "base/cpsHumanTime.h"
#include "base/cpsNumbers.h"
#include "base/cpsStrings.h"

namespace {

enum Column {
  kAccessColumn,
  kProtocolColumn,
  kSourceColumn,
  kSourcePortColumn,
  kTargetColumn,
  kTargetPortColumn,
  kICMPColumn,
  kOptionsColumn,
  kExpiryColumn,
  kNotesColumn,
  kColumnCount
};

// A range on a protocol without ports is written as a range all the same
// ("-" would read back as every port): the reader then refuses the rule
// rather than take it for one that matches every port.
std::string PortColumn(unsigned char protocol, unsigned int low, unsigned int high) {
  std::string text;
  if (low != CP_MIN_PORT || high != CP_MAX_PORT) ACLPortToText(text, HasPorts(protocol) ? protocol : kProtoTCP, low, high);
  return text;
}

bool AllPorts(unsigned int low, unsigned int high) { return low == CP_MIN_PORT && high == CP_MAX_PORT; }

std::string UnquotedNotes(const char* text) {
  std::string notes = text;
  cpsStripMatchingQuotes(notes);
  return notes;
}

// The reader takes one pair of matching quotes off a note (a spreadsheet's
// quoting); a note that is itself so quoted gets one more pair, so that it
// reads back as it was typed.
std::string NotesColumn(const char* notes) {
  std::string once = UnquotedNotes(notes);
  if (once.size() == strlen(notes)) return notes;
  return notes[0] + std::string(notes) + notes[0];
}

// Seconds since 1970, as the export writes them, or a date and time text. A
// time that the 32-bit field cannot hold is refused, never cut short.
bool ReadExpiry(const char* text, uint32_t& expiration) {
  std::string trimmed = text;
  cpsStripLeadingSpace(trimmed);
  cpsStripTrailingSpace(trimmed);
  if (cpsWholeStringIsNumber(trimmed.c_str())) {
    if (trimmed.size() > 10 || std::stoull(trimmed) > UINT32_MAX) return false;
    expiration = static_cast<uint32_t>(std::stoull(trimmed));
    return true;
  }
  // A date without a time of day is its midnight, whenever the file is read.
  long stamp = 0;
  if (!cpsParseHumanTextToTimestamp(trimmed.c_str(), stamp, /*defaultHour=*/0, /*defaultMinute=*/0,
                                    /*emptyMeansNow=*/false) ||
      stamp <= 0 || stamp > long{UINT32_MAX}) {
    return false;
  }
  expiration = static_cast<uint32_t>(stamp);
  return true;
}

bool ReadAddress(const char* text, cpAddr_t& address, uint8_t& cidr) {
  int prefix = 0;
  if (!ACLTextToAddressAndMask(text, address, prefix, true)) return false;
  cidr = static_cast<uint8_t>(prefix);
  return true;
}

}  // namespace

void ACLEntry::Export(cpStringArray& row) const {
  if (mCommentOnly) {
    for (int i = 0; i < kNotesColumn; ++i) row.PushCopy("");
    row.PushCopy(NotesColumn(Notes()));
    return;
  }
  std::string source, target;
  ACLAddressAndMaskToText(source, mSource, mSourceCIDR);
  ACLAddressAndMaskToText(target, mTarget, mTargetCIDR);
  std::string options;
  if (mProtocol == kProtoTCP && mTCPEstablished) options += "established ";
  if (mLog) options += "log ";
  if (mCount) options += "count ";
  row.PushCopy(AccessTypeToText(mAccess));
  row.PushCopy(ACLExchangedProtocolText(mProtocol));
  row.PushCopy(source);
  row.PushCopy(PortColumn(mProtocol, mSourcePort1, mSourcePort2));
  row.PushCopy(target);
  row.PushCopy(PortColumn(mProtocol, mTargetPort1, mTargetPort2));
  row.PushCopy(IsICMPProtocol(mProtocol) ? GetICMPDisplayString(mProtocol == kProtoICMPv6, mICMPType, mICMPCode)
                                         : std::string());
  row.PushCopy(options);
  row.PushCopy(Expiration() ? std::to_string(Expiration()) : std::string());
  row.PushCopy(NotesColumn(Notes()));
}

bool ACLEntry::Import(const cpStringArray& row, std::string& error) {
  auto column = [&row](int i) { return row.SafeGet(static_cast<uint32_t>(i)); };
  SetNotes(column(kNotesColumn));
  bool comment = true;
  for (int i = 0; i < kNotesColumn; ++i) comment = comment && cpsStringIsAllWhitespace(column(i));
  if (comment) {
    SetCommentOnly(true);
    SetNotes(UnquotedNotes(column(kNotesColumn)));
    return true;
  }
  auto fail = [&error](const char* message) {
    error = message;
    return false;
  };
  if (row.size() < kExpiryColumn) return fail("Missing fields");
  ACLAccessType access = mAccess;
  if (!ACLTextToAccessType(column(kAccessColumn), access)) return fail("Invalid access type");
  mAccess = access;
  if (!ACLTextToDeployProtocol(column(kProtocolColumn), mProtocol)) return fail("Bad protocol specification at line");
  if (!ReadAddress(column(kSourceColumn), mSource, mSourceCIDR)) {
    return fail("Bad source address specification at line");
  }
  // A port the reader can mend is named with why.
  auto failPorts = [&error](const char* message, const char* text) {
    const std::string why = PortRefusalNote(text);
    error = why.empty() ? std::string(message) : std::string(message) + ": " + text + why;
    return false;
  };
  if (!ACLTextToPorts(column(kSourcePortColumn), mSourcePort1, mSourcePort2)) {
    return failPorts("Bad source port specification", column(kSourcePortColumn));
  }
  if (!ReadAddress(column(kTargetColumn), mTarget, mTargetCIDR)) return fail("Bad target address specification");
  if (!ACLTextToPorts(column(kTargetPortColumn), mTargetPort1, mTargetPort2)) {
    return failPorts("Bad target port specification", column(kTargetPortColumn));
  }
  // An Except entry may hold ports alone; a rule's ports need a protocol
  // that has them, or the rule would match every port of every protocol.
  bool ports = !AllPorts(mSourcePort1, mSourcePort2) || !AllPorts(mTargetPort1, mTargetPort2);
  if (ports && mAccess != ACLExcept && !HasPorts(mProtocol)) return fail("Ports given for a protocol without ports");
  if (!IsICMPProtocol(mProtocol)) {
    if (!cpsStringIsAllWhitespace(column(kICMPColumn))) return fail("ICMP options without ICMP format");
  } else if (!ACLTextToICMPTypeCode(mProtocol == kProtoICMPv6, column(kICMPColumn), &mICMPType, &mICMPCode)) {
    return fail("Bad ICMP type/code");
  }
  // Whole words only: a note such as "catalog" in the cell sets no flag.
  cpStringArray options;
  options.AddSplitWords(column(kOptionsColumn));
  uint32_t at = 0;
  mTCPEstablished = options.FindString(at, "established");
  if (mTCPEstablished && mProtocol != kProtoTCP) return fail("established only valid for TCP protocol");
  mLog = options.FindString(at, "log");
  mCount = options.FindString(at, "count");
  uint32_t expiration = 0;
  bool expiryRead = cpsStringIsAllWhitespace(column(kExpiryColumn)) || ReadExpiry(column(kExpiryColumn), expiration);
  SetExpiration(expiration);
  if (!expiryRead) return fail("Bad date/time for expiration");
  SetNotes(UnquotedNotes(column(kNotesColumn)));
  return true;
}

// ---- Packets ----

namespace {

constexpr unsigned int kIPv4MinHeader = 20;
constexpr unsigned int kIPv6Header = 40;

// Steps over IPv6 extension headers; false for a truncated one. Leaves the
// upper-layer protocol in `next` and its offset in `offset`, or sets `done`
// for a later fragment, which carries no ports.
bool SkipIPv6Extensions(const unsigned char* packet, unsigned int length, unsigned char& next,
                        unsigned int& offset, bool& fragment, bool& done) {
  while (true) {
    unsigned int size;
    if (next == 0 || next == 43 || next == 60 || next == 135) {
      if (offset + 8 > length) return false;
      size = (packet[offset + 1] + 1u) * 8;
    } else if (next == 51) {
      if (offset + 8 > length) return false;
      size = (packet[offset + 1] + 2u) * 4;
    } else if (next == 44) {
      if (offset + 8 > length) return false;
      fragment = true;
      size = 8;
      if (cpBuffer::Read16(packet + offset + 2) >> 3) done = true;
    } else {
      return true;
    }
    if (offset + size > length) return false;
    next = packet[offset];
    offset += size;
    if (done) return true;
  }
}

}  // namespace

bool ACLEntry::FromPacket(const unsigned char* packet, unsigned int length) {
  if (length < 24) return false;
  SetDefaults();
  mSourceCIDR = mTargetCIDR = CP_MAX_CIDR;
  unsigned int version = packet[0] >> 4;
  unsigned int offset;
  bool fragment = false;
  if (version == 4) {
    mSource = cpAddrFromIPv4(cpBuffer::Read32(packet + 12));
    mTarget = cpAddrFromIPv4(cpBuffer::Read32(packet + 16));
    mProtocol = packet[9];
    offset = (packet[0] & 0x0F) * 4u;
    if (offset < kIPv4MinHeader || length < offset) return false;
    fragment = (packet[6] & 0x20) && !(packet[6] & 0x40);
    if ((((packet[6] & 0x1F) << 8) | packet[7]) * 8 != 0) return true;
  } else if (version == 6) {
    if (length < kIPv6Header) return false;
    memcpy(mSource.bytes, packet + 8, 16);
    memcpy(mTarget.bytes, packet + 24, 16);
    unsigned char next = packet[6];
    offset = kIPv6Header;
    bool done = false;
    if (!SkipIPv6Extensions(packet, length, next, offset, fragment, done)) return false;
    mProtocol = next;
    if (done) return true;
  } else {
    return false;
  }
  const unsigned char* payload = packet + offset;
  unsigned int remaining = length - offset;
  if (IsICMPProtocol(mProtocol)) {
    if (remaining < 8) return false;
    mICMPType = payload[0];
    mICMPCode = payload[1];
    return true;
  }
  if (mProtocol == kProtoTCP) {
    if (!fragment && remaining < 20) return false;
    // A session is established unless this is its opening SYN.
    mTCPEstablished = remaining >= 20 && (payload[13] & 0x12) != 0x02;
  }
  if (!HasPorts(mProtocol)) return true;
  if (remaining < 8) return false;
  mSourcePort1 = mSourcePort2 = cpBuffer::Read16(payload);
  mTargetPort1 = mTargetPort2 = cpBuffer::Read16(payload + 2);
  return true;
}
