#pragma once
// What window tests share: the watchdog of the whole test binary, reading and pressing
// the modal box a click is expected to open, and a fixture that shows a main window.

#include <gtest/gtest.h>

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QTimer;

namespace gui_test {

struct ModalBox {
  bool seen = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QFont font;  // the box's text's
};

/// Runs `action`, which is to open one modal box: the watchdog reads the box and presses
/// its OK. Fails the test when no box appeared before `action` returned.
ModalBox RunExpectingModal(const std::function<void()>& action);

/// One per test binary, made by the window tests' main once the application exists.
/// While any event loop runs (a modal box's own included) it closes every modal box that
/// no RunExpectingModal claimed and fails the running test with the box's text, so an
/// unexpected error box cannot hang a test. A test that does not end within `limit`
/// (stuck outside any event loop, or in one that never ends) is reported as failed and
/// the binary exits with status 1.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  /// The limit of one test: KV_TEST_WATCHDOG_SECONDS when set, else five minutes: the
  /// slowest window test takes about one under the sanitizers on two cores, and ctest
  /// stops a test after ten.
  static std::chrono::seconds LimitFromEnvironment();

 private:
  class Listener;
  void Started(std::string name);
  void Ended();
  void Guard();

  std::chrono::seconds limit_;
  std::unique_ptr<QTimer> poll_;
  Listener* listener_;  // owned by GoogleTest's listener list while registered
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string running_;  // the running test, empty between tests
  std::chrono::steady_clock::time_point started_;
  bool stop_ = false;
  std::thread guard_;
};

/// A fixture that builds a program's main window and shows it, as start-up does.
template <class Form>
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<Form>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  Form& form() { return *form_; }

 private:
  std::unique_ptr<Form> form_;
};

/// What assistive technology finds among the window's children through Qt's
/// accessibility interface: each child's accessible name and description, by name.
std::map<std::string, std::string> AccessibleControls(QWidget& window);

/// How far the dark pixels in `area` of `image` reach from left to right (0 when there
/// are none): the width a text drawn there shows.
int InkWidth(const QImage& image, const QRect& area);
/// The ink width of `text` drawn on its own in `font`. A text that a control shows whole
/// has this width there; one cut off or elided has another.
int TextInkWidth(const QFont& font, const QString& text);
/// Expects `icon` to be the program icon built from data/icons for `desktop_entry`: each
/// size the same picture as the file.
void ExpectProgramIcon(const QIcon& icon, const char* desktop_entry);
/// Saves `image` as NAME.png into the folder named by KV_SCREENSHOT_DIR, when that is
/// set, so that the windows' look can be checked by eye.
void SaveScreenshot(const QImage& image, const std::string& name);

}  // namespace gui_test
