#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/UpdateArchive.h"
#include "base/cpBuffer.h"

// A local update archive is read as root before its signature is checked:
// the member check and the manifest read must stay within the bytes,
// whatever the (compressed) tar holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("update-archive", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::string error;
  CheckUpdateArchive(path, error);
  cpBuffer member;
  if (ReadTarMember(path, "acl/manifest.txt", member, error) && member.length() > size * 1100 + 4096)
    __builtin_trap();
  return 0;
}
