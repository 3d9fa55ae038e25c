// Libraries loaded while the program runs, on Windows.

#include <windows.h>

#include "platform/shared_library.h"

namespace platform {

void* OpenSharedLibrary(const char* name) { return reinterpret_cast<void*>(::LoadLibraryA(name)); }

void* SharedLibrarySymbol(void* library, const char* symbol) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

}  // namespace platform
