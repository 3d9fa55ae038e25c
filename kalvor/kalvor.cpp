// The subsequence counter: one window, five commands.

#include "kalvor/kalvor_u.h"
#include "platform/gui/application.h"

int main(int argc, char** argv) {
  if (!platform::gui::CheckDisplay("kalvor")) return 1;
  platform::gui::TApplication application(argc, argv);
  TForm1 form;
  form.show();
  return application.exec();
}
