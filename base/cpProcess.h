#ifndef VANTREL_BASE_CPPROCESS_H
#define VANTREL_BASE_CPPROCESS_H

// Process-level services of the daemons, workers and command-line tools:
// the title ps shows, detaching, the quit flag, signal handlers and the child
// reaper. BSD daemon(nochdir, noclose) comes from the C library.

// Prepares the title area: the argument strings and the environment strings
// that follow them in memory. The environment is first copied elsewhere so
// overwriting the area cannot change it. Called once, before PortProcTitle.
void SetupProcTitle(int argc, char** argv, char** envp);

// Formats the title (at most 255 characters), writes as much as fits over the
// title area, zeroes the rest of the area and leaves a one-argument vector.
// Returns the formatted title.
const char* PortProcTitle(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Turns the caller into a detached daemon: fork (the parent exits), setsid,
// SIGHUP ignored, fork again (the session leader exits), cwd "/", umask 022 and
// /dev/null on descriptors 0 to 2. False, reported to syslog, when it cannot.
bool DaemonInit();

// The quit flag that signal handlers set and main loops poll.
void SetQuitFlag(int code);
bool TimeToQuit();
int GetExitCode();

// Installs handler for signal with every signal blocked while it runs. With
// interrupt false interrupted system calls restart; with true they fail with
// EINTR. 0 on success, otherwise errno.
int SetupSignal(int signal, void (*handler)(int), bool interrupt);

// The child reaper for SIGCHLD; handler for SIGINT, SIGQUIT, SIGABRT and SIGTERM
// (interrupting) and for SIGHUP, SIGUSR1, SIGUSR2, SIGALRM and SIGPIPE
// (restarting). True when all were installed.
bool SetupSignalHandlingInMain(void (*handler)(int));

// Puts SIGINT, SIGQUIT, SIGABRT and SIGTERM back to their default actions.
bool SetupChildSignals();

// Reaps every child that has already ended; never blocks.
void ClearZombies();

#endif
