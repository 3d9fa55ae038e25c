// The subsequence counter: one window, five commands.

#include "kalvor/kalvor_u.h"
#include "platform/gui/application.h"

namespace {

// What --help prints after the usage line.
const char kDescription[] =
    "Opens the subsequence counter's window. Type a word into the field at the top and\n"
    "press a button: \"count\" shows the number of distinct subsequences (the words left\n"
    "when any selection of its letters is struck out, the empty word included) in 64\n"
    "bits, \"count VL\" the exact number, \"countvl file\" the exact number of the word\n"
    "stored in the file named in the field, and \"create\" lists every subsequence with\n"
    "the number of distinct ones by length. Words are Windows-1252 text.\n";

}  // namespace

int main(int argc, char** argv) {
  const platform::gui::TProgramIdentity identity{"kalvor", KV_VERSION, "org.kalvor.kalvor"};
  if (const auto status = platform::gui::AnswerInfoOptions(argc, argv, identity, kDescription)) {
    return *status;
  }
  if (!platform::gui::CheckDisplay("kalvor")) return 1;
  platform::gui::SetProgramIdentity(identity);
  platform::gui::TApplication application(argc, argv);
  TForm1 form;
  // Message boxes and any later window carry the program's icon too.
  QApplication::setWindowIcon(form.windowIcon());
  form.show();
  return application.exec();
}
