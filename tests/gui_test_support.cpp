#include "tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

namespace gui_test {

namespace {

// Polls for a modal box while `action` runs; the box's own event loop keeps the timer
// going.
ModalBox Watch(const std::function<void()>& action, int timeout_ms) {
  ModalBox result;
  QTimer timer;
  int waited = 0;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    waited += 10;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box != nullptr) {
      result.seen = true;
      result.title = box->windowTitle();
      result.text = box->text();
      result.icon = box->icon();
      result.buttons = static_cast<int>(box->buttons().size());
      timer.stop();
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else {
        box->reject();
      }
    } else if (waited > timeout_ms) {
      timer.stop();
    }
  });
  timer.start();
  action();
  timer.stop();
  return result;
}

}  // namespace

ModalBox RunExpectingModal(const std::function<void()>& action, int timeout_ms) {
  ModalBox box = Watch(action, timeout_ms);
  EXPECT_TRUE(box.seen) << "no modal box appeared";
  return box;
}

std::vector<std::string> MemoLines(const platform::gui::TMemo& memo) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < memo.Count(); ++i) lines.emplace_back(memo.Line(i));
  return lines;
}

void RunExpectingNoModal(const std::function<void()>& action) {
  ModalBox box = Watch(action, 1 << 30);
  EXPECT_FALSE(box.seen) << "unexpected modal box: " << box.text.toStdString();
}

}  // namespace gui_test
