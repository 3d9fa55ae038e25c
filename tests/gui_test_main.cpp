// Main of every window test: the application object must exist before any widget, and
// the tests never need a display.

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdlib>

#include "platform/gui/application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  platform::gui::TApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
