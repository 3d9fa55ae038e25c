#pragma once
// The subsequence counter's window: its controls and the handlers of its buttons. Each
// handler reads the window, calls a computation and writes the results back.

#include "platform/gui/controls.h"
#include "platform/gui/memo.h"
#include "platform/gui/result_field.h"
#include "platform/gui/string_grid.h"

class TForm1 : public platform::gui::TForm {
 public:
  TForm1();
  ~TForm1() override;

  platform::gui::TEdit* Edit1;
  platform::gui::TButton* Button1;
  platform::gui::TLabel* Label1;
  platform::gui::TMemo* Memo2;
  platform::gui::TStringGrid* StringGrid1;
  platform::gui::TMemo* Memo1;
  platform::gui::TButton* Button2;
  platform::gui::TLabel* Label2;
  platform::gui::TButton* Button3;
  platform::gui::TEdit* Edit2;
  platform::gui::TButton* Button4;
  platform::gui::TButton* Button5;
  platform::gui::TResultField* label3;
  platform::gui::TProgressBar* ProgressBar1;

  void FormCreate();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void Button5Click();
};

/// The one main window; set while it exists.
extern TForm1* Form1;
