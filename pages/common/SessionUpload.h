#ifndef VANTREL_PAGES_COMMON_SESSIONUPLOAD_H
#define VANTREL_PAGES_COMMON_SESSIONUPLOAD_H

#include <string>

// The one upload a login session keeps in TempDir() between the steps of the
// import wizard. Each may hold a whole device configuration, so it goes when
// its session logs out, or an hour after it was last written.

// The upload's entry in TempDir(), "import-" and a digest of the session
// code: the code itself proves a login and never appears in a file name.
// Empty without a session.
std::string SessionUploadEntry();

// Removes the current session's upload, if any, without following a link.
void RemoveSessionUpload();

// Removes the uploads (of any session) not written for an hour.
void SweepAbandonedUploads();

#endif
