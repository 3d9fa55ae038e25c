// Main of every window test binary: the locale is pinned and the application object
// exists before any widget, the tests need no display, and one watchdog guards them all.

#include <gtest/gtest.h>

#include <QtGlobal>

#include "platform/gui/application.h"
#include "tests/gui_test_support.h"
#include "tests/test_support.h"

int main(int argc, char** argv) {
  test_support::PinLocale();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (the build does it to register each case) needs no application;
  // under the sanitizers the toolkit's start-up would be reported as leaks.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  platform::gui::TApplication application(argc, argv);
  gui_test::Watchdog watchdog(gui_test::Watchdog::LimitFromEnvironment());
  return RUN_ALL_TESTS();
}
