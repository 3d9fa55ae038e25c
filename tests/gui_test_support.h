#pragma once
// Helpers for window tests: pressing the OK of a modal box that a click opens, and
// failing instead of hanging when a box appears that no test expected.

#include <QMessageBox>
#include <QString>
#include <functional>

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

}  // namespace gui_test
