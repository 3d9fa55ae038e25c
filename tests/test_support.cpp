#include "tests/test_support.h"

#include <clocale>
#include <cstdlib>

namespace test_support {

namespace {

#if defined(_WIN32)
// The C runtime there has neither; an empty value removes a variable.
void unsetenv(const char* name) { _putenv_s(name, ""); }
void setenv(const char* name, const char* value, int) { _putenv_s(name, value); }
#endif

}  // namespace

void PinLocale() {
  // LC_ALL overrides the rest for the C library, but the sort and Qt read the variables
  // themselves, so none of them may carry the caller's settings.
  for (const char* name : {"LANGUAGE", "LC_COLLATE", "LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC",
                           "LC_MONETARY", "LC_TIME"}) {
    unsetenv(name);
  }
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("LANG", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "");
}

}  // namespace test_support
