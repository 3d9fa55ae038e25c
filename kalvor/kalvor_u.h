#pragma once
// The subsequence counter's window: its controls and the handlers of its buttons. Each
// handler reads the window, calls a computation and writes the results back.

#include <cstddef>
#include <string>

#include "kalvor/exact_count/big_number.h"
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

/// What label3 shows of an exact count when `available` bytes of memory are left: the
/// whole decimal when it fits (the field holds the text, and while it is set a second copy,
/// 3 bytes a digit), otherwise as many leading digits as fit followed by a message that
/// says how many digits the count has and where to get all of them.
std::string CountForLabel3(const BigNumber& count, std::size_t available);

/// The one main window; set while it exists.
extern TForm1* Form1;
