#include "platform/errors.h"

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "tests/test_support.h"

namespace {

TEST(Errors, InOutErrorsCarryThePlatformTextOfTheirCode) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {{2, "Datei nicht gefunden"},
                        {3, "Ungültiger Dateiname"},
                        {4, "Zu viele geöffnete Dateien"},
                        {5, "Dateizugriff verweigert"},
                        {100, "Versuch hinter dem Dateiende zu lesen"},
                        {101, "Zu wenig Speicherplatz"},
                        {106, "Ungültige numerische Eingabe"},
                        {7, "E/A-Fehler 7"},
                        {1117, "E/A-Fehler 1117"}};
  for (const Case& c : cases) {
    const platform::EInOutError error(c.code);
    EXPECT_STREQ(error.what(), c.text) << c.code;
    EXPECT_EQ(error.Code(), c.code);
  }
}

TEST(Errors, PlatformErrorsHaveTheirTexts) {
  EXPECT_STREQ(platform::EDivByZero().what(), "Division durch Null");
  EXPECT_STREQ(platform::EOutOfMemory().what(), "Zu wenig Arbeitsspeicher");
}

TEST(Errors, MemoryCheckRefusesWhatDoesNotFit) {
  EXPECT_NO_THROW(platform::RequireMemory(100, 100));
  EXPECT_THROW_MSG(platform::RequireMemory(101, 100), platform::EOutOfMemory,
                   "Zu wenig Arbeitsspeicher");
  EXPECT_GT(platform::AvailableMemory(), std::size_t{1} << 20);
}

}  // namespace
