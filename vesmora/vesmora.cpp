// The arrangement lister: one window, one command.

#include "platform/gui/application.h"
#include "vesmora/Unit1.h"

int main(int argc, char** argv) {
  if (!platform::gui::CheckDisplay("vesmora")) return 1;
  platform::gui::TApplication application(argc, argv);
  TForm1 form;
  form.show();
  return application.exec();
}
