#ifndef VANTREL_BASE_CPGETOPT_H
#define VANTREL_BASE_CPGETOPT_H

// getopt(3) with BSD semantics under names of its own, for the SSH client's
// scp: the C library's getopt permutes arguments and its state cannot be reset
// the BSD way.
namespace cp {

extern int BSDopterr;    // print messages (default 1)
extern int BSDoptind;    // next argument to look at (default 1)
extern int BSDoptopt;    // the option character last looked at
extern int BSDoptreset;  // set to 1 to start over on a new argument vector
extern char* BSDoptarg;  // the argument of the option just returned

// The next option character, '?' for an unknown option or a missing argument
// (':' for the latter when the option string starts with ':'), or -1 at the
// first non-option, at a lone "-" or after "--".
int BSDgetopt(int argc, char* const* argv, const char* options);

}  // namespace cp

#endif
