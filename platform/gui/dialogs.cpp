#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/qt_text.h"

namespace platform::gui {

void ShowMessage(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), FromCp1252(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setFont(FormFont());
  // A command that shows a message waits for the user: the busy cursor of the running
  // command gives way to the ordinary one while the box is open.
  const bool busy = QGuiApplication::overrideCursor() != nullptr;
  if (busy) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  if (busy) QGuiApplication::restoreOverrideCursor();
}

}  // namespace platform::gui
