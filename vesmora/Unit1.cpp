/*
 * Builds the form with its four controls at fixed places and turns each click into one run. The
 * word goes from Edit1 through ListArrangements into Memo1, and the number of lines there goes to
 * the log in Memo2 and onto the button. The list is complete before any control changes, so an
 * exception from computing it leaves the last run on display.
 */
#include "vesmora/Unit1.h"

#include <string>
#include <utility>

#include "platform/gui/application.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "vesmora/arrangements.h"

using namespace platform::gui;

TForm1* Form1 = nullptr;

namespace {

// Resumes the memo's updates also when filling it fails, so it never stays frozen.
class SuspendedUpdates {
 public:
  explicit SuspendedUpdates(TMemo& memo) : memo_(memo) { memo_.BeginUpdate(); }
  ~SuspendedUpdates() { memo_.EndUpdate(); }
  // A copy would call EndUpdate a second time for a single BeginUpdate.
  SuspendedUpdates(const SuspendedUpdates&) = delete;
  SuspendedUpdates& operator=(const SuspendedUpdates&) = delete;

 private:
  TMemo& memo_;
};

}  // namespace

// The outer size is 696 × 480; the frame takes 8 × 27 of it.
TForm1::TForm1() : TForm("Form1", 192, 107, 688, 453) {
  setWindowIcon(ProgramIcon("org.kalvor.vesmora"));
  Button1 = new TButton(this, "Button1", "Button1");
  Edit1 = new TEdit(this, "Edit1", "Edit1");
  Memo1 = new TMemo(this, "Memo1", "Memo1");
  Memo2 = new TMemo(this, "Memo2", "Memo2");

  Place(Button1, 136, 104, 75, 25);
  Place(Edit1, 280, 16, 121, 21);
  Place(Memo1, 280, 48, 145, 305);
  Place(Memo2, 448, 8, 201, 385);

  SetDefaultButton(Button1);
  SetTabOrder({Button1, Edit1, Memo1, Memo2});
  Describe(Button1, "lists the words formed from the letters; shows the last count");
  Describe(Edit1, "word", "the word");
  Describe(Memo1, "words formed", "the distinct words of the last run");
  Describe(Memo2, "log", "one log line per run: the word and its count");
  Button1->OnClick([this] { Button1Click(); });

  Form1 = this;
}

TForm1::~TForm1() {
  // Cleared only when it still points here: a form created later has put itself in Form1.
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Button1Click() {
  const std::string word = Edit1->Text();
  platform::TStringList results =
      ListArrangements(word, platform::AvailableMemory(), platform::UserSortLocale());
  {
    SuspendedUpdates suspended(*Memo1);
    // Taken over, not copied: the memory check before the work counts on that.
    Memo1->Assign(std::move(results));
  }
  // Counted in the memo, since results has been moved from by now.
  const std::string count = std::to_string(Memo1->Count());
  Memo2->Add(ArrangementLogLine(word, Memo1->Count()));
  Button1->SetCaption(count);
}
