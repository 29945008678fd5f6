#ifndef VANTREL_BASE_LAZY_LAZYLIBRARY_H
#define VANTREL_BASE_LAZY_LAZYLIBRARY_H

#include <mutex>

// A shared library opened the first time the process calls one of its
// functions. Every page request and command is a process of its own, and a
// library linked the usual way is loaded at every start, with all the
// libraries it needs in turn, whether or not the process ever calls it. The
// database client, the HTTP client and the archive reader are each used by
// few processes; each of them pulls in a dozen more libraries (Kerberos,
// LDAP, SASL, a second TLS stack) that cost a request most of its time.
class LazyLibrary {
 public:
  constexpr explicit LazyLibrary(const char* soname) : mName(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The named function of the library. A library or function that cannot be
  // found ends the process with a message, as it would have failed to start
  // had the library been linked.
  void* Function(const char* name);
  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(Function(name));
  }
  // Whether the library has been opened in this process.
  bool Loaded() const { return mHandle != nullptr; }

 private:
  const char* mName;
  void* mHandle = nullptr;
  std::once_flag mOpen;
};

// Defines the function `name` of the C interface the including file has
// declared; its first call finds the library's own function and every call
// goes on to it. The definition stands in for the library's at link time, so
// callers and their headers stay as they are.
#define VANTREL_LAZY_FUNCTION(library, result, name, params, args) \
  extern "C" result name params {                                  \
    static const auto real = (library).Get<decltype(&name)>(#name); \
    return real args;                                              \
  }

#endif
