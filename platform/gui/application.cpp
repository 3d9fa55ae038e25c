#include "platform/gui/application.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"

namespace platform::gui {

QString TitleFromPath(const QString& path) {
  QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

QString ErrorReportText(std::string_view message) {
  QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  if (text.isEmpty()) return text;
  // Compare the last character as a whole, not its last UTF-16 unit.
  const QList<uint> ucs4 = text.right(2).toUcs4();
  if (!ucs4.isEmpty() && ucs4.back() > U'.') text += QLatin1Char('.');
  return text;
}

namespace {

// Qt converts and scales large images on its global thread pool, in bands, and waits
// for all of them. A pool thread that the system refuses to start (a process limit, no
// room for its stack) keeps its band for ever, and the window hangs in its next paint.
// So the pool gets one thread now, never retired, that takes the bands in turn: no pool
// thread has to be started later, when our own work may have used up what is allowed.
void KeepOnePoolThread() {
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setExpiryTimeout(-1);
  pool->setMaxThreadCount(1);
  pool->start([] {});
}

// Where the layout's font is not installed (on Windows), the zip and the setup put it in
// a folder "fonts" beside the program; fonts there are the program's own while it runs.
void LoadFontsBesideProgram() {
  const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
  for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
    QFontDatabase::addApplicationFont(fonts.filePath(file));
  }
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  KeepOnePoolThread();
  LoadFontsBesideProgram();
}

QString TApplication::Title() const { return TitleFromPath(applicationFilePath()); }

void TApplication::ShowException(const std::exception& error) { ReportException(error); }

void ReportException(const std::exception& error) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorReportText(ExceptionText(error)),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(Exception("Unbekannter Fehler"));
  }
  return true;
}

TApplication* Application() { return dynamic_cast<TApplication*>(QCoreApplication::instance()); }

QString ApplicationTitle() {
  if (TApplication* app = Application()) return app->Title();
  return TitleFromPath(QCoreApplication::applicationFilePath());
}

std::optional<int> AnswerInfoOptions(int argc, const char* const* argv,
                                     const TProgramIdentity& identity, const char* description) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf(
          "Usage: %s [--help] [--version]\n\n%s\n"
          "Options:\n"
          "  --help     print this text and exit\n"
          "  --version  print the program's name and version and exit\n"
          "\n"
          "Any other argument is ignored. Without a display, start it under a virtual one:\n"
          "xvfb-run -a %s\n",
          identity.name, description, identity.name);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", identity.name, identity.version);
      return 0;
    }
  }
  return std::nullopt;
}

void SetProgramIdentity(const TProgramIdentity& identity) {
  QCoreApplication::setApplicationName(QString::fromUtf8(identity.name));
  QCoreApplication::setApplicationVersion(QString::fromUtf8(identity.version));
  QCoreApplication::setOrganizationName(QStringLiteral("kalvor"));
  QCoreApplication::setOrganizationDomain(QStringLiteral("kalvor.org"));
  QGuiApplication::setDesktopFileName(QString::fromUtf8(identity.desktop_entry));
}

bool CheckDisplay(const char* program) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
  std::fprintf(stderr,
               "%s: no display found (DISPLAY is not set).\n"
               "Start it inside a desktop session, or under a virtual display:\n"
               "  xvfb-run -a %s\n"
               "or without any display, rendering off screen:\n"
               "  QT_QPA_PLATFORM=offscreen %s\n",
               program, program, program);
  return false;
}

}  // namespace platform::gui
