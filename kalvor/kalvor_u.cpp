#include "kalvor/kalvor_u.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kalvor/count_subsequences.h"
#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/subsequence_listing.h"
#include "kalvor/word_file.h"
#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/memory.h"
#include "platform/string_list.h"

using namespace platform::gui;

TForm1* Form1 = nullptr;

namespace {

// The exact count, showing its progress on the main window's bar: the count itself knows
// no window. A word read from a file is given back as soon as the count has read it.
BigNumber CountWithProgressBar(std::string word) {
  const auto bar_value = [](std::int64_t value) {
    return static_cast<int>(std::min<std::int64_t>(value, INT_MAX));
  };
  TCountProgress progress;
  progress.set_max = [&](std::int64_t max) {
    if (Form1 != nullptr) Form1->ProgressBar1->SetMax(bar_value(max));
  };
  progress.set_position = [&](std::int64_t position) {
    if (Form1 != nullptr) Form1->ProgressBar1->SetPosition(bar_value(position));
  };
  return CountSubsequencesBigReleasing(word, progress);
}

// Sets label3 to the count, as much of it as memory allows.
void ShowCount(const BigNumber& count) {
  if (Form1 != nullptr) Form1->label3->SetText(CountForLabel3(count, platform::AvailableMemory()));
}

}  // namespace

std::string CountForLabel3(const BigNumber& count, std::size_t available) {
  // The decimal text and the field's UTF-16 copy of it exist together while it is set;
  // room for both, and a margin, decides how many digits are shown.
  constexpr std::size_t kBytesPerDigit = 3;
  constexpr std::size_t kMargin = std::size_t{1} << 20;
  std::size_t digits = 1;
  std::size_t first = 0;
  while (first < count.size() && count[first] == 0) ++first;
  if (first < count.size()) {
    digits = 9 * (count.size() - first - 1);
    for (std::int32_t v = count[first]; v > 0; v /= 10) ++digits;
  }
  const std::size_t room = available > kMargin ? (available - kMargin) / kBytesPerDigit : 0;
  if (digits <= room) return BigToStr(count);
  std::string text;
  const std::size_t shown = std::min(room, digits);
  text.reserve(shown + 160);
  BigToStrInPieces(count, std::size_t{1} << 16, [&](std::string_view piece) {
    text.append(piece.substr(0, shown - text.size()));
    return text.size() < shown;
  });
  text += "\x85 (the first " + std::to_string(shown) + " of " + std::to_string(digits) +
          " digits: too little memory to show them all; kalvor-cli count-file writes all)";
  return text;
}

// The outer size is 714 × 480; the frame takes 8 × 27 of it.
TForm1::TForm1() : TForm("Form1", 192, 107, 706, 453) {
  setWindowIcon(ProgramIcon("org.kalvor.kalvor"));
  Edit1 = new TEdit(this, "Edit1", "abcd");
  Button1 = new TButton(this, "Button1", "create");
  Label1 = new TLabel(this, "Label1", "Label1");
  Memo2 = new TMemo(this, "Memo2", "Memo2");
  StringGrid1 = new TStringGrid(this, "StringGrid1", 12, 2, 30, 15);
  Memo1 = new TMemo(this, "Memo1", "Memo1");
  Button2 = new TButton(this, "Button2", "count");
  Label2 = new TLabel(this, "Label2", "Label2");
  Button3 = new TButton(this, "Button3", "Button3");
  Edit2 = new TEdit(this, "Edit2", "Edit2");
  Button4 = new TButton(this, "Button4", "count VL");
  Button5 = new TButton(this, "Button5", "countvl file");
  label3 = new TResultField(this, "label3", "label3");
  ProgressBar1 = new TProgressBar(this, "ProgressBar1");

  Place(Edit1, 184, 4, 121, 21);
  Place(Button1, 309, 3, 75, 25);
  Place(Label1, 224, 352, 32, 13);
  Place(Memo2, 134, 62, 99, 284);
  Place(StringGrid1, 238, 62, 467, 388, akLeft | akTop | akRight | akBottom);
  Place(Memo1, 6, 62, 129, 284);
  Place(Button2, 8, 4, 75, 25);
  Place(Label2, 86, 11, 32, 13);
  Place(Button3, 496, 8, 75, 25);
  Place(Edit2, 576, 8, 121, 21);
  Place(Button4, 8, 28, 75, 25);
  Place(Button5, 408, 8, 75, 25);
  Place(label3, 92, 36, 605, 13, akLeft | akTop | akRight);
  Place(ProgressBar1, 8, 368, 217, 16);

  // A word file dropped onto the word's field names it there, for "countvl file".
  Edit1->AcceptFileDrops();

  SetDefaultButton(Button1);
  SetTabOrder({Edit1, Button1, Memo2, StringGrid1, Memo1, Button2, Button3, Edit2, Button4, Button5,
               label3, ProgressBar1});

  Describe(Edit1, "word", "the word, or the name of a word file");
  Describe(Button1, "lists all subsequences and counts the distinct ones by length");
  Describe(Label1, "not used");
  Describe(Memo2, "counts by length", "the number of distinct subsequences of each length");
  Describe(StringGrid1, "counts per word", "one row of counts by length per word");
  Describe(Memo1, "subsequences", "all subsequences, sorted");
  Describe(Button2, "counts the distinct subsequences in 64 bits");
  Describe(Label2, "the count in 64 bits");
  Describe(Button3, "runs the self-check of the big-number subtraction");
  Describe(Edit2, "self-check result", "the result of the subtraction self-check");
  Describe(Button4, "counts the distinct subsequences exactly");
  Describe(Button5, "counts exactly the word stored in the file named in the field");
  Describe(label3, "exact count", "the exact count");
  Describe(ProgressBar1, "exact count progress", "the progress of the exact count");

  Button1->OnClick([this] { Button1Click(); });
  Button2->OnClick([this] { Button2Click(); });
  Button3->OnClick([this] { Button3Click(); });
  Button4->OnClick([this] { Button4Click(); });
  Button5->OnClick([this] { Button5Click(); });

  Form1 = this;
  FormCreate();
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
  StringGrid1->SetCell(1, 0, "total");
  for (int k = 1; k <= 10; ++k) StringGrid1->SetCell(k + 1, 0, std::to_string(k));
  StringGrid1->SetColWidth(0, 64);
}

void TForm1::Button1Click() {
  Memo1->Clear();
  Memo2->Clear();
  const std::string word = Edit1->Text();
  // The grid's one data row from start-up is used first; every later word gets a row.
  int row;
  if (StringGrid1->RowCount() == 2 && StringGrid1->Tag() == 0) {
    row = 1;
  } else {
    row = StringGrid1->RowCount();
    StringGrid1->SetRowCount(row + 1);
  }
  StringGrid1->SetCell(0, row, word);
  StringGrid1->SetTag(1);

  TSubsequenceListing listing =
      ListSubsequences(word, platform::AvailableMemory(), platform::UserSortLocale());
  // The memo takes the list's storage over: millions of lines are not copied.
  Memo1->Assign(std::move(listing.list));
  for (const std::string& line : HistogramLines(listing)) Memo2->Add(line);
  for (std::size_t k = 0; k < listing.histogram.size(); ++k) {
    StringGrid1->SetCell(static_cast<int>(k) + 2, row, std::to_string(listing.histogram[k]));
  }
  StringGrid1->SetCell(1, row, std::to_string(listing.total));
}

void TForm1::Button2Click() {
  Label2->SetCaption(std::to_string(CountSubsequences(Edit1->Text())));
}

void TForm1::Button3Click() { Edit2->SetText(SubtractionSelfCheck()); }

void TForm1::Button4Click() { ShowCount(CountWithProgressBar(Edit1->Text())); }

void TForm1::Button5Click() {
  // The name is opened as typed, in UTF-8: the file system's encoding here and what
  // Windows gets as Unicode (its ANSI code page would lose what it lacks); only the
  // contents are Windows-1252. The file is read, checked and cleaned in blocks, the bar showing how
  // much of it has been read before it shows the count.
  TWordFileScan scan;
  TWordFileReading reading;
  reading.progress = [](std::uint64_t read, std::uint64_t size) {
    if (Form1 == nullptr || size == 0) return;
    Form1->ProgressBar1->SetMax(1000);
    Form1->ProgressBar1->SetPosition(
        static_cast<int>(std::min<std::uint64_t>(read, size) * 1000 / size));
  };
  ReadWordFile(Edit1->text().toUtf8().toStdString(), scan, reading);
  if (const std::optional<std::string> refusal = scan.Refusal()) {
    ShowMessage(*refusal);
    return;
  }
  ShowCount(CountWithProgressBar(std::move(scan.Word())));
}
