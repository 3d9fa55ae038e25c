// The arrangement lister: one window, one command.

#include "platform/gui/application.h"
#include "vesmora/Unit1.h"

namespace {

// What --help prints after the usage line.
const char kDescription[] =
    "Opens the arrangement lister's window. Type a word into the field and press the\n"
    "button or Enter: the list shows every distinct word that can be formed from the\n"
    "word's letters, each letter used at most as often as it occurs, the empty word\n"
    "first; the log on the right gains a line with the word and the number of results.\n"
    "Words are Windows-1252 text.\n";

}  // namespace

int main(int argc, char** argv) {
  const platform::gui::TProgramIdentity identity{"vesmora", KV_VERSION, "org.kalvor.vesmora"};
  if (const auto status = platform::gui::AnswerInfoOptions(argc, argv, identity, kDescription)) {
    return *status;
  }
  if (!platform::gui::CheckDisplay("vesmora")) return 1;
  platform::gui::SetProgramIdentity(identity);
  platform::gui::TApplication application(argc, argv);
  TForm1 form;
  // Message boxes and any later window carry the program's icon too.
  QApplication::setWindowIcon(form.windowIcon());
  form.show();
  return application.exec();
}
