// Libraries loaded while the program runs, on Linux.

#include <dlfcn.h>

#include "platform/shared_library.h"

namespace platform {

void* OpenSharedLibrary(const char* name) {
  // Every symbol bound now, so that a missing one shows here and not in the middle of
  // the work; local, so that its symbols resolve nothing else's.
  return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* SharedLibrarySymbol(void* library, const char* symbol) {
  return library == nullptr ? nullptr : ::dlsym(library, symbol);
}

}  // namespace platform
