#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/base/XmlReadings.h"

// Web-service requests come from any caller: the plain reader must read any
// text without fault, and every text it takes must read as the XML library
// reads it, element for element and character for character, for the
// request to be answered as the library's reading would answer it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  const std::string plain = PlainReading(xml);
  if (plain != "refused" && plain != LibraryReading(xml)) __builtin_trap();
  return 0;
}
