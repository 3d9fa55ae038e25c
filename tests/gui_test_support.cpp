/*
 * Lets window tests run with nobody at the screen: modal boxes are closed, a hung test ends the
 * binary, and icons and text are checked by their pixels. A timer on the GUI thread looks for a
 * modal box and hands it to the waiting RunExpectingModal through `claim`, or else reports it as
 * unexpected. A separate thread compares the running test's age with the limit, using state that
 * the test listener sets under `mutex_`. RunExpectingModal therefore needs a live Watchdog, and an
 * action that runs an event loop.
 */
#include "tests/gui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace gui_test {

namespace {

// The box the running RunExpectingModal waits for, or nullptr.
ModalBox* claim = nullptr;

ModalBox Read(QWidget* modal) {
  ModalBox result;
  result.seen = true;
  result.title = modal->windowTitle();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    result.text = box->text();
    result.icon = box->icon();
    result.buttons = static_cast<int>(box->buttons().size());
    // Found by the object name Qt gives the label inside the box; without such a label `font`
    // keeps its default.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      result.font = label->font();
    }
  }
  return result;
}

// Closes the box as a user would: its OK where it has one.
void Close(QWidget* modal) {
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
      return;
    }
  }
  // A message box without an OK button lands here too, since QMessageBox is a QDialog.
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
  } else {
    modal->close();
  }
}

// Runs on the GUI thread from every event loop, the modal box's own included.
void HandleModal() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  // A claim takes one box. `seen` is set before Close runs, so a second box during the same action
  // is reported as unexpected.
  if (claim != nullptr && !claim->seen) {
    *claim = Read(modal);
    Close(modal);
    return;
  }
  const ModalBox box = Read(modal);
  Close(modal);
  // Outside a test there is no test to fail, so the box is only reported on stderr.
  if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
    ADD_FAILURE() << "unexpected modal box, closed by the watchdog: title \""
                  << box.title.toStdString() << "\", text \"" << box.text.toStdString() << "\"";
  } else {
    std::fprintf(stderr, "unexpected modal box outside any test, closed: %s\n",
                 box.text.toUtf8().constData());
  }
}

}  // namespace

ModalBox RunExpectingModal(const std::function<void()>& action) {
  ModalBox box;
  // Kept so that a nested call gives the claim back to the outer one. The claim ends when `action`
  // returns, so a box shown later is not caught.
  ModalBox* const outer = claim;
  claim = &box;
  action();
  claim = outer;
  EXPECT_TRUE(box.seen) << "no modal box appeared";
  return box;
}

class Watchdog::Listener : public ::testing::EmptyTestEventListener {
 public:
  explicit Listener(Watchdog& watchdog) : watchdog_(watchdog) {}
  void OnTestStart(const ::testing::TestInfo& test) override {
    watchdog_.Started(std::string(test.test_suite_name()) + "." + test.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { watchdog_.Ended(); }

 private:
  Watchdog& watchdog_;
};

// Append hands the listener to googletest, which would delete it at exit; the destructor takes it
// back with Release before deleting it. The guard thread starts last, when the members it reads
// are set.
Watchdog::Watchdog(std::chrono::seconds limit)
    : limit_(limit), poll_(std::make_unique<QTimer>()), listener_(new Listener(*this)) {
  poll_->setInterval(10);
  QObject::connect(poll_.get(), &QTimer::timeout, &HandleModal);
  poll_->start();
  ::testing::UnitTest::GetInstance()->listeners().Append(listener_);
  guard_ = std::thread([this] { Guard(); });
}

Watchdog::~Watchdog() {
  delete ::testing::UnitTest::GetInstance()->listeners().Release(listener_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  guard_.join();
}

std::chrono::seconds Watchdog::LimitFromEnvironment() {
  if (const char* value = std::getenv("KV_TEST_WATCHDOG_SECONDS")) {
    // Text that is no number gives 0 and so falls through to the default; "12x" counts as 12.
    const long seconds = std::strtol(value, nullptr, 10);
    if (seconds > 0) return std::chrono::seconds(seconds);
  }
  return std::chrono::seconds(300);
}

void Watchdog::Started(std::string name) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = std::move(name);
  started_ = std::chrono::steady_clock::now();
}

void Watchdog::Ended() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty name means no test is running, so Guard ignores the time between tests.
  running_.clear();
}

// A test that never returns cannot be failed from inside; this thread ends the binary
// instead, naming the test.
void Watchdog::Guard() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    // Waiting releases the mutex, so Started and Ended can get in between checks.
    wake_.wait_for(lock, std::chrono::milliseconds(100));
    if (!running_.empty() && std::chrono::steady_clock::now() - started_ > limit_) {
      std::fflush(stdout);
      std::fprintf(stderr, "[  FAILED  ] %s: the watchdog ended it after %lld s without return\n",
                   running_.c_str(), static_cast<long long>(limit_.count()));
      std::fflush(stderr);
      // Runs no destructors or exit handlers, which could block on the stuck test; stdio need not
      // be flushed by it either, hence the explicit flushes.
      std::_Exit(1);
    }
  }
}

std::map<std::string, std::string> AccessibleControls(QWidget& window) {
  std::map<std::string, std::string> found;
  QAccessibleInterface* top = QAccessible::queryAccessibleInterface(&window);
  if (top == nullptr) {
    ADD_FAILURE() << "the window has no accessible interface";
    return found;
  }
  for (int i = 0; i < top->childCount(); ++i) {
    QAccessibleInterface* child = top->child(i);
    if (child == nullptr) continue;
    // Direct children only; where two share a name, the later one replaces the earlier.
    found[child->text(QAccessible::Name).toStdString()] =
        child->text(QAccessible::Description).toStdString();
  }
  return found;
}

void ExpectProgramIcon(const QIcon& icon, const char* desktop_entry) {
  ASSERT_FALSE(icon.isNull()) << desktop_entry;
  for (const int size : {16, 32, 48, 256}) {
    const QImage expected(QStringLiteral("%1/data/icons/%2x%2/%3.png")
                              .arg(QString::fromUtf8(KV_SOURCE_DIR))
                              .arg(size)
                              .arg(QString::fromLatin1(desktop_entry)));
    ASSERT_FALSE(expected.isNull()) << desktop_entry << " " << size;
    const QImage shown = icon.pixmap(QSize(size, size)).toImage();
    // In the pixmap's format: premultiplying rounds the translucent edge.
    EXPECT_EQ(shown, expected.convertToFormat(shown.format())) << desktop_entry << " " << size;
  }
}

int InkWidth(const QImage& image, const QRect& area) {
  const QRect r = area.intersected(image.rect());
  // Starts crossed, so an area without dark pixels yields 0. For columns 0 to 9 it begins with
  // left 10 and right -1; ink at 3 and 7 gives 7 - 3 + 1 = 5.
  int left = r.right() + 1, right = r.left() - 1;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 160) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return right >= left ? right - left + 1 : 0;
}

int TextInkWidth(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  // The 20 extra pixels leave 10 on either side of the text, for glyphs that reach past their
  // advance.
  QImage image(metrics.horizontalAdvance(text) + 20, metrics.height() + 10, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(10, 5 + metrics.ascent(), text);
  painter.end();
  return InkWidth(image, image.rect());
}

void SaveScreenshot(const QImage& image, const std::string& name) {
  const QString folder = qEnvironmentVariable("KV_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(QDir(folder).filePath(QString::fromStdString(name) + ".png")));
}

}  // namespace gui_test
