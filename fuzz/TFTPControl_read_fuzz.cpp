#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "devices/TFTPControl.h"
#include "fuzz/TFTPFolders.h"

// The control file of transfer permissions is written by the web account and
// read by every transfer process: whatever it holds, reading it stays within
// its bytes and asks no name server, and what was read writes back as a file
// that reads to the same permissions.
namespace {

std::string ControlFile() {
  UseTemporaryTFTPFolders();
  return TFTPControlDir() + "tftpcontrol";
}

// The permissions as the file holds them; each has a numeric address.
std::string Rendered(const TFTPControl& control) {
  std::string text;
  if (!control.Render(text)) __builtin_trap();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ControlFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  TFTPControl first;
  if (!first.Read()) __builtin_trap();
  const std::string text = Rendered(first);
  if (!first.Write()) __builtin_trap();
  TFTPControl second;
  if (!second.Read() || second.Entries().size() != first.Entries().size()) __builtin_trap();
  if (Rendered(second) != text) __builtin_trap();
  return 0;
}
