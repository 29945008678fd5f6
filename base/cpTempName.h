#ifndef VANTREL_BASE_CPTEMPNAME_H
#define VANTREL_BASE_CPTEMPNAME_H

// mktemp(3): unique names from a template whose trailing X characters (before
// an optional suffix) become the process id's last digits and random letters.
// A random source that fails makes the call fail with EIO.
namespace cp {

// The open descriptor (read-write, exclusive, 0600) or -1 with errno.
int mkstemp(char* path);
int mkstemps(char* path, int suffixLength);
// The template, now naming a new 0700 directory, or null with errno.
char* mkdtemp(char* path);

}  // namespace cp

#endif
