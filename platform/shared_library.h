#pragma once
// Libraries loaded while the program runs, for a dependency that only large work needs:
// loading it with the program would cost every start its mapping and its initialisers.

namespace platform {

/// The library of that file name as the system searches for it, loaded and never
/// unloaded (its threads and functions may be in use until the end); null when it is
/// missing or cannot be loaded.
void* OpenSharedLibrary(const char* name);

/// The address of `symbol` in a library OpenSharedLibrary returned; null when missing.
void* SharedLibrarySymbol(void* library, const char* symbol);

}  // namespace platform
