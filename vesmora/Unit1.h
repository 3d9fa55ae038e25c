#pragma once
// The arrangement lister's window: the word, the button that lists the distinct words
// formable from its letters, the results and the running log.

#include "platform/gui/controls.h"
#include "platform/gui/memo.h"

class TForm1 : public platform::gui::TForm {
 public:
  TForm1();
  ~TForm1() override;

  platform::gui::TButton* Button1;
  platform::gui::TEdit* Edit1;
  platform::gui::TMemo* Memo1;
  platform::gui::TMemo* Memo2;

  void Button1Click();
};

/// The one main window; set while it exists.
extern TForm1* Form1;
