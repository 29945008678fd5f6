#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ssh/scp.h"

// The sending side of a copy writes record lines to the receiving side. The
// input is cut into lines as the receiver reads them (up to a newline or 2047
// bytes); each "C", "D" or "T" line is decoded and the name of a file or
// directory record checked as the receiver checks it. A decoded record must
// hold a mode of at most 07777, the size the line spells out, and a name
// from the line; an accepted name is one path component.
namespace {

const size_t kRecordLength = 2047;

// The size's digits as the line gives them, without leading zeros.
std::string SizeDigits(const char* line) {
  const char* digits = line + 6;
  while (*digits == '0') digits++;
  return std::string(digits, strspn(digits, "0123456789"));
}

void CheckFileRecord(const char* line, size_t length, const ssh::ScpRecord& record) {
  if (record.mode > 07777 || record.size < 0) abort();
  std::string size = record.size == 0 ? "" : std::to_string(record.size);
  if (size != SizeDigits(line)) abort();
  if (record.name < line || record.name > line + length) abort();
  for (const char* expected : {static_cast<const char*>(nullptr), "f", "*.log"}) {
    if (!ssh::sink_name_ok(record.name, expected)) continue;
    if (*record.name == '\0' || strchr(record.name, '/') != nullptr || strcmp(record.name, ".") == 0 ||
        strcmp(record.name, "..") == 0)
      abort();
  }
}

void DecodeLine(char* line, size_t length) {
  if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
  if (line[0] != 'C' && line[0] != 'D' && line[0] != 'T') return;
  ssh::ScpRecord record;
  if (ssh::scp_parse_record(line, &record) != nullptr) return;
  if (record.type != line[0]) abort();
  if (record.type != 'T') CheckFileRecord(line, length, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char line[kRecordLength + 1];
  for (size_t at = 0; at < size;) {
    size_t length = 0;
    while (at < size && length < kRecordLength) {
      char ch = static_cast<char>(data[at++]);
      line[length++] = ch;
      if (ch == '\n') break;
    }
    line[length] = '\0';
    DecodeLine(line, length);
  }
  return 0;
}
