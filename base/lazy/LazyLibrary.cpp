#include "base/lazy/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void CannotLoad(const char* what) {
  const char* reason = dlerror();
  fprintf(stderr, "cannot load %s: %s\n", what, reason ? reason : "not found");
  exit(1);
}

}  // namespace

void* LazyLibrary::Function(const char* name) {
  // Lazy binding: a process resolves only the library functions it calls.
  std::call_once(mOpen, [this] { mHandle = dlopen(mName, RTLD_LAZY | RTLD_LOCAL); });
  if (!mHandle) CannotLoad(mName);
  void* function = dlsym(mHandle, name);
  if (!function) CannotLoad(name);
  return function;
}
