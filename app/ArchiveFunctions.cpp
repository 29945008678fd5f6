// The archive library's functions, loaded on first use: only the update
// command reads archives, and the library pulls in every compressor it knows.
#include <archive.h>
#include <archive_entry.h>

#include "base/lazy/LazyLibrary.h"

namespace {

LazyLibrary gArchive("libarchive.so.13");

}  // namespace

typedef struct archive Archive;
typedef struct archive_entry Entry;

VANTREL_LAZY_FUNCTION(gArchive, Archive*, archive_read_new, (void), ())
VANTREL_LAZY_FUNCTION(gArchive, int, archive_read_free, (Archive * a), (a))
VANTREL_LAZY_FUNCTION(gArchive, int, archive_read_support_filter_gzip, (Archive * a), (a))
VANTREL_LAZY_FUNCTION(gArchive, int, archive_read_support_format_tar, (Archive * a), (a))
VANTREL_LAZY_FUNCTION(gArchive, int, archive_read_support_format_gnutar, (Archive * a), (a))
VANTREL_LAZY_FUNCTION(gArchive, int, archive_read_open_filename, (Archive * a, const char* path, size_t block),
                      (a, path, block))
VANTREL_LAZY_FUNCTION(gArchive, int, archive_read_next_header, (Archive * a, Entry** entry), (a, entry))
VANTREL_LAZY_FUNCTION(gArchive, la_ssize_t, archive_read_data, (Archive * a, void* data, size_t size), (a, data, size))
VANTREL_LAZY_FUNCTION(gArchive, int, archive_read_data_block,
                      (Archive * a, const void** data, size_t* size, la_int64_t* offset), (a, data, size, offset))
VANTREL_LAZY_FUNCTION(gArchive, const char*, archive_error_string, (Archive * a), (a))
VANTREL_LAZY_FUNCTION(gArchive, Archive*, archive_write_disk_new, (void), ())
VANTREL_LAZY_FUNCTION(gArchive, int, archive_write_disk_set_options, (Archive * a, int flags), (a, flags))
VANTREL_LAZY_FUNCTION(gArchive, int, archive_write_header, (Archive * a, Entry* entry), (a, entry))
VANTREL_LAZY_FUNCTION(gArchive, la_ssize_t, archive_write_data_block,
                      (Archive * a, const void* data, size_t size, la_int64_t offset), (a, data, size, offset))
VANTREL_LAZY_FUNCTION(gArchive, int, archive_write_finish_entry, (Archive * a), (a))
VANTREL_LAZY_FUNCTION(gArchive, int, archive_write_free, (Archive * a), (a))
VANTREL_LAZY_FUNCTION(gArchive, __LA_MODE_T, archive_entry_filetype, (Entry * e), (e))
VANTREL_LAZY_FUNCTION(gArchive, __LA_MODE_T, archive_entry_perm, (Entry * e), (e))
VANTREL_LAZY_FUNCTION(gArchive, la_int64_t, archive_entry_size, (Entry * e), (e))
VANTREL_LAZY_FUNCTION(gArchive, const char*, archive_entry_pathname, (Entry * e), (e))
VANTREL_LAZY_FUNCTION(gArchive, const char*, archive_entry_hardlink, (Entry * e), (e))
VANTREL_LAZY_FUNCTION(gArchive, const char*, archive_entry_symlink, (Entry * e), (e))
VANTREL_LAZY_FUNCTION(gArchive, void, archive_entry_set_pathname, (Entry * e, const char* path), (e, path))
VANTREL_LAZY_FUNCTION(gArchive, void, archive_entry_set_perm, (Entry * e, __LA_MODE_T mode), (e, mode))
