#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/gui/application.h"
#include "platform/gui/qt_text.h"

namespace platform::gui {

void ShowMessage(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), FromCp1252(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

}  // namespace platform::gui
