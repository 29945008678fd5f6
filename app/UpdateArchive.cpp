#include "app/UpdateArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "base/cpBuffer.h"

namespace {

const char kInstaller[] = "acl/installacl";
const size_t kBlockSize = 64 * 1024;
const la_int64_t kMemberLimit = 512LL * 1024 * 1024;

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The library leaves some failures (a damaged compressed stream among them)
// without a message: null, which must not reach a string.
std::string ArchiveError(archive* handle) {
  const char* message = archive_error_string(handle);
  return message != nullptr ? message : "unknown error";
}

ReadArchive OpenTar(const std::string& path, std::string& error) {
  ReadArchive reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  if (archive_read_open_filename(reader.get(), path.c_str(), kBlockSize) != ARCHIVE_OK) {
    error = "Could not read " + path + ": " + ArchiveError(reader.get());
    reader.reset();
  }
  return reader;
}

// The member's name without a leading "./".
std::string MemberName(archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  std::string name = raw ? raw : "";
  while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
  return name;
}

bool HasParentStep(const std::string& name) {
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// Empty when the member may be unpacked, else why not.
std::string MemberRefusal(archive_entry* entry, const std::string& name) {
  if (name.empty()) return "empty name";
  if (name[0] == '/') return "absolute path";
  if (HasParentStep(name)) return "\"..\" in the path";
  if (name != "acl" && name != "acl/" && name.compare(0, 4, "acl/") != 0) return "outside acl/";
  if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) return "a link";
  mode_t type = archive_entry_filetype(entry);
  if (type != AE_IFREG && type != AE_IFDIR) return "neither a regular file nor a directory";
  return std::string();
}

// Runs visit on every member that passes the check; stops at the first refusal.
template <typename Visit>
bool ForEachMember(archive* reader, std::string& error, bool& sawInstaller, Visit visit) {
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
    std::string name = MemberName(entry);
    std::string refusal = MemberRefusal(entry, name);
    if (!refusal.empty()) {
      error = "Refused archive member " + name + ": " + refusal;
      return false;
    }
    if (name == kInstaller && archive_entry_filetype(entry) == AE_IFREG) sawInstaller = true;
    if (!visit(entry, name)) return false;
  }
  if (status != ARCHIVE_EOF) {
    error = "Damaged archive: " + ArchiveError(reader);
    return false;
  }
  return true;
}

bool CopyMemberData(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  int status;
  while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) return false;
  }
  return status == ARCHIVE_EOF;
}

bool NeedInstaller(bool sawInstaller, std::string& error) {
  if (!sawInstaller) error = std::string("The archive has no regular file ") + kInstaller;
  return sawInstaller;
}

}  // namespace

bool CheckUpdateArchive(const std::string& archivePath, std::string& error) {
  ReadArchive reader = OpenTar(archivePath, error);
  bool sawInstaller = false;
  return reader &&
         ForEachMember(reader.get(), error, sawInstaller, [](archive_entry*, const std::string&) { return true; }) &&
         NeedInstaller(sawInstaller, error);
}

bool ExtractUpdateArchive(const std::string& archivePath, std::string& error) {
  ReadArchive reader = OpenTar(archivePath, error);
  if (!reader) return false;
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_disk_new(), archive_write_free);
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_UNLINK);
  bool sawInstaller = false;
  bool ok = ForEachMember(reader.get(), error, sawInstaller, [&](archive_entry* entry, const std::string& name) {
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      error = "Could not write " + name + ": " + ArchiveError(writer.get());
      return false;
    }
    if (!CopyMemberData(reader.get(), writer.get()) || archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      error = "Could not extract " + name;
      return false;
    }
    return true;
  });
  return ok && NeedInstaller(sawInstaller, error);
}

bool ReadTarMember(const std::string& tarPath, const std::string& name, cpBuffer& out, std::string& error) {
  ReadArchive reader = OpenTar(tarPath, error);
  if (!reader) return false;
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    if (MemberName(entry) != name) continue;
    la_int64_t size = archive_entry_size(entry);
    if (archive_entry_filetype(entry) != AE_IFREG || size < 0 || size > kMemberLimit || !out.SetSize(size)) break;
    if (archive_read_data(reader.get(), out.data(), size) != size) break;
    return true;
  }
  error = "Update file not found in archive";
  return false;
}
