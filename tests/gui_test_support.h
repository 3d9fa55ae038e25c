#pragma once
// Helpers for window tests: pressing the OK of a modal box that a click opens, and
// failing instead of hanging when a box appears that no test expected.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/memo.h"

namespace gui_test {

struct ModalBox {
  bool seen = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
};

/// Runs `action` (which opens a modal box), reads the box and presses its OK. Fails the
/// test when no box appears within `timeout_ms`.
ModalBox RunExpectingModal(const std::function<void()>& action, int timeout_ms = 5000);

/// Runs `action` and fails the test (closing the box) if any modal box appears.
void RunExpectingNoModal(const std::function<void()>& action);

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

/// The lines of a memo, in order.
std::vector<std::string> MemoLines(const platform::gui::TMemo& memo);

}  // namespace gui_test
