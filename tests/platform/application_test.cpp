#include "platform/gui/application.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <QImage>
#include <QTest>
#include <QThreadPool>
#include <fstream>
#include <new>
#include <string>

#include "platform/errors.h"
#include "platform/gui/controls.h"
#include "tests/gui_test_support.h"

namespace {

using platform::gui::ErrorReportText;
using platform::gui::TitleFromPath;

TEST(Application, TitleIsTheFileNameCutAtItsFirstFullStop) {
  EXPECT_EQ(TitleFromPath("/usr/local/bin/kalvor"), "kalvor");
  EXPECT_EQ(TitleFromPath("/opt/x.y/kalvor.bin.old"), "kalvor");
  EXPECT_EQ(TitleFromPath("vesmora"), "vesmora");
  EXPECT_EQ(TitleFromPath(QCoreApplication::applicationFilePath()), "platform_gui_tests");
  EXPECT_EQ(platform::gui::ApplicationTitle(), "platform_gui_tests");
}

TEST(Application, AFullStopIsAppendedOnlyAfterACharacterSortingAfterIt) {
  struct Case {
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {"Division durch Null", "Division durch Null."},
      {"Datei nicht gefunden.", "Datei nicht gefunden."},
      {"E/A-Fehler 7", "E/A-Fehler 7."},              // '7' sorts after '.'
      {"too far!", "too far!"},                       // '!' sorts before '.'
      {"a range-", "a range-"},                       // '-' sorts before '.'
      {"path/", "path/."},                            // '/' is the next character after '.'
      {"Gr\xC3\xB6\xC3\x9F", "Gr\xC3\xB6\xC3\x9F."},  // "Größ": beyond ASCII
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorReportText(c.message), QString::fromUtf8(c.shown)) << c.message;
  }
}

TEST(Application, AnErrorFromAClickIsReportedInAStopBoxAndTheLoopGoesOn) {
  platform::gui::TButton button(nullptr, "Button1", "go");
  int clicks = 0;
  button.OnClick([&] {
    ++clicks;
    if (clicks == 1) throw platform::EDivByZero();
    throw std::bad_alloc();
  });
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

  const gui_test::ModalBox first =
      gui_test::RunExpectingModal([&] { QTest::mouseClick(&button, Qt::LeftButton); });
  EXPECT_EQ(first.title, "platform_gui_tests");
  EXPECT_EQ(first.text, "Division durch Null.");
  EXPECT_EQ(first.icon, QMessageBox::Critical);
  EXPECT_EQ(first.buttons, 1);
  // In the windows' font, not the system's: a fresh Wine has no sans for its dialogs and
  // showed the box in a serif.
  EXPECT_EQ(first.font.families(), platform::gui::FormFont().families());
  EXPECT_EQ(first.font.pixelSize(), platform::gui::FormFont().pixelSize());

  // The application still takes clicks, and memory exhaustion has the platform's text.
  const gui_test::ModalBox second =
      gui_test::RunExpectingModal([&] { QTest::mouseClick(&button, Qt::LeftButton); });
  EXPECT_EQ(second.text, "Zu wenig Arbeitsspeicher.");
  EXPECT_EQ(clicks, 2);
}

// An object whose event handler fails, to reach the application's own last resort.
class FailingObject : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw platform::EInOutError(2);
    return QObject::event(e);
  }
};

TEST(Application, ErrorsEscapingAnyEventAreReportedByTheApplicationObject) {
  FailingObject object;
  QEvent event(QEvent::User);
  const gui_test::ModalBox box =
      gui_test::RunExpectingModal([&] { QCoreApplication::sendEvent(&object, &event); });
  EXPECT_EQ(box.text, "Datei nicht gefunden.");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
}

// Qt converts large images on its global thread pool, row bands at once, and waits
// until all are done; a pool thread that the system refuses to start would keep its
// band for ever, and every window that draws through such a conversion would hang.
// An address-space limit as Linux sets it; Windows has none to set on a running process.
#if !defined(_WIN32)
TEST(Application, ImagesAreConvertedWhenNoFurtherThreadCanStart) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory";
#endif
  // The application starts the pool's thread, but the thread takes its first steps when
  // the system first runs it, and those map its own malloc arena, 64 MiB of address space:
  // under load that came after the measure below and left no room under the limit at all.
  // What the process maps is measured once the thread waits for work.
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 60000));
  QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(200, 30, 40));
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  // Room for the converted image but not for another thread's stack, as under a tight
  // process or memory limit. Only the soft limit moves, so it can be put back.
  std::ifstream status("/proc/self/status");
  rlim_t mapped = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
  }
  ASSERT_GT(mapped, 0u);
  rlimit tight = saved;
  tight.rlim_cur = mapped + (rlim_t{4} << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const QImage converted = image.convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
  ASSERT_EQ(converted.size(), image.size());
  EXPECT_EQ(converted.pixel(0, 0), qRgb(200, 30, 40));
  EXPECT_EQ(converted.pixel(511, 511), qRgb(200, 30, 40));
}
#endif

}  // namespace
