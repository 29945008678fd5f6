#include <cstddef>
#include <cstdint>
#include <string>

#include "base/cpBuffer.h"
#include "fuzz/OfflineProgram.h"
#include "import/DeviceImport.h"

// A device list file comes from an administrator's upload: whatever it
// holds, every line is read within its bytes, each cell is matched against
// the type, protocol and credential tables (by number, name or the nearest
// name), and a line that does not make a device is named among the errors.
// No database answers here, so no device is ever saved: the run must say so.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  UseOfflineProgram();
  cpBuffer text(data, static_cast<uint32_t>(size));
  DeviceImport import;
  if (import.ParseBuffer(text)) __builtin_trap();
  const cpStringArray& errors = import.Errors();
  if (errors.empty() || std::string(errors.Get(errors.size() - 1)) != "No devices found in input file") __builtin_trap();
  return 0;
}
