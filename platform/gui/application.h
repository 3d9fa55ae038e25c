#pragma once
// The application object: Qt's application with the platform's top-level error report.
// An error that escapes a command is shown in a modal box and the program goes on.

#include <QApplication>
#include <QIcon>
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace platform::gui {

/// The default application title for a program file: its name without the folder,
/// cut at its first full stop ("/usr/bin/kalvor.bin" gives "kalvor").
QString TitleFromPath(const QString& path);

/// The text the top-level report shows for an error message (UTF-8): a full stop is
/// appended when the last character sorts after "."; otherwise it stays as it is.
QString ErrorReportText(std::string_view message);

class TApplication : public QApplication {
 public:
  /// When the window system cannot be reached (a display that is set but gone, or one
  /// that refuses us), Qt gives up inside this constructor; the program then says which
  /// display it could not open and ends with status 1 instead of aborting.
  TApplication(int& argc, char** argv);

  /// The application title: the program file's name as TitleFromPath gives it.
  QString Title() const;

  /// The top-level report: a modal box with a stop icon and an OK button, titled with
  /// the application title.
  void ShowException(const std::exception& error);

  bool notify(QObject* receiver, QEvent* event) override;
};

/// Shows an error as the top-level report does, also while no TApplication exists.
/// Controls call it where their handlers end, so errors never unwind through the
/// toolkit's own frames, which are not written for that.
void ReportException(const std::exception& error);

/// The running application object, or nullptr.
TApplication* Application();

/// The application title, also while no TApplication exists (tests use a plain one).
QString ApplicationTitle();

/// Who a window program is: the name it prints and registers, its version, and its
/// desktop entry (the file name without ".desktop"), by which docks and task bars find
/// its icon and name.
struct TProgramIdentity {
  const char* name;
  const char* version;
  const char* desktop_entry;
};

/// The only arguments a window program answers, before any window exists: --help
/// prints the usage, `description` and the options, --version the name and version, to
/// standard output. Any other argument is ignored, as the programs read no command
/// line. Returns the exit status when the program is to end at once.
std::optional<int> AnswerInfoOptions(int argc, const char* const* argv,
                                     const TProgramIdentity& identity, const char* description);

/// The program's icon: the one the installed icon theme has under the desktop entry's
/// name, or else the one built into the program (kv_add_program_icons in CMake).
QIcon ProgramIcon(const char* desktop_entry);

/// Gives Qt the program's name, version, organisation and desktop entry; called before
/// the application object is made.
void SetProgramIdentity(const TProgramIdentity& identity);

/// Checks that a display is named before Qt is started, because Qt aborts without one.
/// Prints what to do to standard error and returns false when there is none.
bool CheckDisplay(const char* program);

/// The display the window system will be asked for, as the user named it: WAYLAND_DISPLAY
/// (or "wayland-0") for the Wayland platform, else DISPLAY; for any other platform chosen
/// by QT_QPA_PLATFORM, that platform's name.
std::string DisplayName();

}  // namespace platform::gui
