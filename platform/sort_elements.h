#pragma once
// Whether a text is one collation element of a primary weight (a long primary weight's
// continuation aside): shared by the letters' sequence (sort_letter_order.cpp) and the
// build tool that lists the root order's letters of one element (sort_root_joins.cpp).
// Linux only (ICU).

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>

namespace platform::sort_elements {

// The low bits that mark an element as the rest of the one before it.
constexpr int32_t kContinuation = 0xC0;

inline bool OneElementOfAWeight(const UCollator* collator, const UChar* text, int32_t length) {
  UErrorCode status = U_ZERO_ERROR;
  UCollationElements* elements = ucol_openElements(collator, text, length, &status);
  if (U_FAILURE(status)) return false;
  int count = 0;
  bool ignorable = false;
  for (int32_t element;
       (element = ucol_next(elements, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
    // A long primary weight comes as two elements, the second a continuation.
    if ((element & kContinuation) == kContinuation) continue;
    ++count;
    ignorable = ignorable || ucol_primaryOrder(element) == 0;
  }
  ucol_closeElements(elements);
  return U_SUCCESS(status) && count == 1 && !ignorable;
}

}  // namespace platform::sort_elements
