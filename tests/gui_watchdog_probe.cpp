// Window tests that fail on purpose, run by ctest to show that the watchdog turns what
// used to hang the binary into a failure: an error box that no test expected, and a
// test that never returns.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTest>

#include "platform/errors.h"
#include "platform/gui/controls.h"

namespace {

TEST(WatchdogProbe, AnUnexpectedErrorBoxFailsTheTest) {
  platform::gui::TButton button(nullptr, "Button1", "go");
  button.OnClick([] { throw platform::EDivByZero(); });
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  QTest::mouseClick(&button, Qt::LeftButton);
}

TEST(WatchdogProbe, ATestThatNeverReturnsEndsTheBinary) {
  QEventLoop never_quits;
  never_quits.exec();
}

}  // namespace
