#include "platform/gui/application.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QList>
#include <QMessageBox>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/gui/controls.h"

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

namespace {

// While Qt starts, its messages are held back: when it then gives up because the window
// system cannot be reached, its last word ("Reinstalling the application may fix this
// problem") is wrong here and it would abort. The program says instead which display it
// could not open, with Qt's own reasons below, and ends with status 1.
QtMessageHandler previous_handler = nullptr;
QList<QString>* held_messages = nullptr;

void StartUpMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  if (type != QtFatalMsg) {
    const QString line =
        context.category != nullptr && std::strcmp(context.category, "default") != 0
            ? QString::fromUtf8(context.category) + QStringLiteral(": ") + message
            : message;
    held_messages->append(line);
    return;
  }
  const QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
  std::fprintf(stderr, "%s: cannot open the display \"%s\"\n", program.constData(),
               DisplayName().c_str());
  for (const QString& line : *held_messages) {
    std::fprintf(stderr, "  %s\n", line.toLocal8Bit().constData());
  }
  std::fprintf(stderr,
               "Check that the display is running and that it lets this user in, or start\n"
               "the program under a virtual display:\n"
               "  xvfb-run -a %s\n",
               program.constData());
  std::fflush(stderr);
  // Half-built, the application object cannot be taken down in order: end here.
  std::_Exit(1);
}

int& HoldStartUpMessages(int& argc) {
  held_messages = new QList<QString>();
  previous_handler = qInstallMessageHandler(StartUpMessageHandler);
  return argc;
}

void ReleaseStartUpMessages() {
  qInstallMessageHandler(previous_handler);
  const QList<QString> held = std::move(*held_messages);
  delete held_messages;
  held_messages = nullptr;
  for (const QString& line : held) qWarning("%s", qUtf8Printable(line));
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(HoldStartUpMessages(argc), argv) {
  ReleaseStartUpMessages();
  KeepOnePoolThread();
  LoadFontsBesideProgram();
}

QString TApplication::Title() const { return TitleFromPath(applicationFilePath()); }

void TApplication::ShowException(const std::exception& error) { ReportException(error); }

void ReportException(const std::exception& error) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorReportText(ExceptionText(error)),
                  QMessageBox::Ok, QApplication::activeWindow());
  // The boxes speak in the windows' font, as the desktop the layout comes from did, and not
  // in the system's dialog font, which a fresh Wine lacks (it showed them in a serif).
  box.setFont(FormFont());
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

QIcon ProgramIcon(const char* desktop_entry) {
  const QString name = QString::fromLatin1(desktop_entry);
  QIcon built_in;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    built_in.addFile(QStringLiteral(":/icons/%1x%1/%2.png").arg(size).arg(name), QSize(size, size));
  }
  return QIcon::fromTheme(name, built_in);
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

std::string DisplayName() {
  auto value = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v != nullptr ? v : "");
  };
  const std::string platform = value("QT_QPA_PLATFORM");
  const std::string chosen = platform.substr(0, platform.find(':'));
  if (chosen.rfind("wayland", 0) == 0 || (chosen.empty() && value("DISPLAY").empty())) {
    const std::string wayland = value("WAYLAND_DISPLAY");
    return wayland.empty() ? "wayland-0" : wayland;
  }
  if (chosen.empty() || chosen == "xcb") return value("DISPLAY");
  return chosen;
}

}  // namespace platform::gui
