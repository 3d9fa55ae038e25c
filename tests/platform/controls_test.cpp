/*
 * Drives the form controls as a user would, with synthetic clicks, keys and help events, and
 * checks both their state and what they draw. Most tests build a form, place controls on it, show
 * it and wait until it is exposed, since geometry, focus and drawing count only from then on. Grid
 * cells are addressed by column first, then row, with row 0 and column 0 being the fixed ones that
 * the table shows as headers. The clipboard, the tool tip and the override cursor belong to the
 * whole application, so tests that use them reset or check them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "platform/errors.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_grid.h"
#include "tests/gui_test_support.h"
#include "tests/test_support.h"

namespace {

using namespace platform::gui;

// The grid counts its fixed row and column, the Qt table beneath does not: 12 grid columns are 11
// table columns. Grid cell (3, 1) is therefore table item (0, 2), row first. Text written to
// column 14, outside the grid, can be read back but adds no column.
TEST(StringGrid, FixedRowAndColumnAreTheHeadersAndHiddenColumnsKeepTheirText) {
  TStringGrid grid(nullptr, "StringGrid1", 12, 2, 30, 15);
  EXPECT_EQ(grid.objectName(), "StringGrid1");
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.ColCount(), 12);
  EXPECT_EQ(grid.columnCount(), 11);

  grid.SetCell(1, 0, "total");
  grid.SetCell(0, 1, "w\xE4");  // "wä"
  grid.SetCell(3, 1, "42");
  grid.SetCell(14, 1, "hidden");
  EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), "total");
  EXPECT_EQ(grid.verticalHeaderItem(0)->text(), QString::fromUtf8("w\xC3\xA4"));
  EXPECT_EQ(grid.item(0, 2)->text(), "42");
  EXPECT_EQ(grid.Cell(14, 1), "hidden");
  EXPECT_EQ(grid.ColCount(), 12);
  EXPECT_EQ(grid.columnCount(), 11);
  EXPECT_EQ(grid.Cell(5, 1), "");

  grid.SetRowCount(4);
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.verticalHeaderItem(2)->text(), "");  // new rows are unnamed, not numbered
  grid.SetCell(0, 3, "x");
  // Three rows leave rows 0 to 2, so the text written to row 3 no longer reads back, unlike that
  // of the hidden column.
  grid.SetRowCount(3);
  EXPECT_EQ(grid.Cell(0, 3), "");

  grid.SetTag(1);
  EXPECT_EQ(grid.Tag(), 1);
  grid.SetColWidth(0, 64);
  grid.SetColWidth(2, 50);
  EXPECT_EQ(grid.ColWidth(0), 64);
  EXPECT_EQ(grid.ColWidth(1), 30);
  EXPECT_EQ(grid.ColWidth(2), 50);
}

TEST(StringGrid, FourDigitsFitAThirtyPixelColumnAndLongerTextsShowAsTips) {
  TForm form("Form1", 0, 0, 400, 120);
  // Controls are created with new and never deleted here, because a Qt parent deletes its child
  // widgets. The form must outlive every use of the pointer.
  auto* grid = new TStringGrid(&form, "StringGrid1", 12, 2, 30, 15);
  form.Place(grid, 0, 0, 400, 120);
  grid->SetCell(1, 1, "1024");
  grid->SetCell(2, 1, "1048576");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The viewport is grabbed rather than the whole grid because visualRect answers in viewport
  // coordinates; with the headers included, the cell rectangles would be shifted.
  const QImage shot = grid->viewport()->grab().toImage();
  gui_test::SaveScreenshot(grid->grab().toImage(), "grid_cells");
  // The cell without its grid lines on the right and at the bottom.
  const auto cell = [&](int col) {
    return grid->visualRect(grid->model()->index(0, col - 1)).adjusted(0, 0, -1, -1);
  };
  // Equal ink widths mean that all four digits were drawn; clipping or an ellipsis would change
  // the width.
  EXPECT_EQ(gui_test::InkWidth(shot, cell(1)), gui_test::TextInkWidth(grid->font(), "1024"));

  // Seven digits do not fit: they end in "…", and the tip shows them whole.
  EXPECT_NE(gui_test::InkWidth(shot, cell(2)), gui_test::TextInkWidth(grid->font(), "1048576"));
  const QPoint inside = cell(2).center();
  // The help event is sent directly, so the test needs neither a real pointer nor the hover delay.
  QHelpEvent tip(QEvent::ToolTip, inside, grid->viewport()->mapToGlobal(inside));
  QApplication::sendEvent(grid->viewport(), &tip);
  EXPECT_EQ(QToolTip::text(), "1048576");
  QToolTip::hideText();
}

// A word of 100,000 letters in the fixed column ends in "…" within the column, as a
// long cell does, and its tip is cut to a readable length instead of 32,767 pixels.
TEST(StringGrid, ALongWordInTheFixedColumnIsElidedAndItsTipCut) {
  TForm form("Form1", 0, 0, 400, 120);
  auto* grid = new TStringGrid(&form, "StringGrid1", 12, 3, 30, 15);
  form.Place(grid, 0, 0, 400, 120);
  grid->SetColWidth(0, 64);
  grid->SetCell(0, 1, std::string(100000, 'w'));
  grid->SetCell(0, 2, "abc");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QHeaderView* side = grid->verticalHeader();
  // The header item holds the elided text, whereas Cell still returns the full word. A caller that
  // needs the contents must ask Cell.
  const QString shown = grid->verticalHeaderItem(0)->text();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.size();
  EXPECT_LE(side->fontMetrics().horizontalAdvance(shown), 64);
  EXPECT_EQ(grid->verticalHeaderItem(1)->text(), "abc");
  EXPECT_EQ(grid->Cell(0, 1), std::string(100000, 'w'));  // the word itself stays whole
  gui_test::SaveScreenshot(grid->grab().toImage(), "grid_long_word");

  // Points into the first header section, five pixels below its top edge, which belongs to grid
  // row 1.
  const QPoint inside(side->width() / 2, side->sectionViewportPosition(0) + 5);
  QHelpEvent help(QEvent::ToolTip, inside, side->viewport()->mapToGlobal(inside));
  QApplication::sendEvent(side->viewport(), &help);
  ASSERT_TRUE(QToolTip::isVisible());
  const QString tip = QToolTip::text();
  QToolTip::hideText();
  EXPECT_EQ(tip.size(), kMaxTipLength);
  // The ellipsis counts towards the limit, so one letter fewer than kMaxTipLength remains.
  EXPECT_EQ(tip, QString(kMaxTipLength - 1, QLatin1Char('w')) + QChar(0x2026));
  EXPECT_TRUE(grid->verticalHeaderItem(1)->toolTip().isEmpty());  // a word that fits has none

  // Narrower, the word is elided again to the new width.
  grid->SetColWidth(0, 40);
  EXPECT_LE(side->fontMetrics().horizontalAdvance(grid->verticalHeaderItem(0)->text()), 40);
}

TEST(StringGrid, CtrlCCopiesTheSelectedCellsAsTabSeparatedLines) {
  TStringGrid grid(nullptr, "StringGrid1", 12, 4, 30, 15);
  // Each text encodes its own place, row times ten plus column, so "21" can come only from column
  // 1 of row 2. A swap of rows and columns in the copy would show.
  for (int row = 1; row <= 3; ++row) {
    grid.SetCell(0, row, std::string(1, 'w').append(std::to_string(row)));
    for (int col = 1; col <= 4; ++col) grid.SetCell(col, row, std::to_string(row * 10 + col));
  }
  grid.SetCell(2, 2, "\xE4");  // Windows-1252 ä
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  auto* selection = grid.selectionModel();
  // Takes grid coordinates, column first, and turns them into a model index, row first and without
  // the fixed row and column.
  const auto cell = [&](int col, int row) { return grid.model()->index(row - 1, col - 1); };
  selection->select(QItemSelection(cell(1, 1), cell(2, 2)), QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("11\t12\n21\t\xC3\xA4\n"));

  // Cells apart: the rows and columns between them that hold no selected cell are left
  // out, and an unselected cell between selected ones is empty.
  selection->select(cell(4, 1), QItemSelectionModel::ClearAndSelect);
  selection->select(cell(1, 3), QItemSelectionModel::Select);
  selection->select(cell(4, 3), QItemSelectionModel::Select);
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  // Only columns 1 and 4 and rows 1 and 3 hold a selected cell. In row 1 just column 4 is
  // selected, giving an empty field and "14"; row 3 gives "31" and "34".
  EXPECT_EQ(QApplication::clipboard()->text(), "\t14\n31\t34\n");
}

TEST(Form, AnchoredControlsFollowTheEdgesAndOthersStay) {
  TForm form("Form1", 192, 107, 300, 200);
  auto* fixed = new TButton(&form, "Button1", "b");
  auto* stretched = new TEdit(&form, "Edit1", "e");
  auto* both = new TEdit(&form, "Edit2", "e");
  auto* right = new TButton(&form, "Button2", "r");
  form.Place(fixed, 10, 10, 75, 25);
  form.Place(stretched, 10, 40, 200, 20, akLeft | akTop | akRight);
  form.Place(both, 10, 70, 280, 120, akLeft | akTop | akRight | akBottom);
  form.Place(right, 220, 10, 70, 25, akTop | akRight);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The form grows by 100 pixels in width and 60 in height. A control anchored to both opposite
  // edges grows by that amount, so 280 by 120 becomes 380 by 180. One anchored to the right but
  // not the left moves instead, from x 220 to 320. The first button is placed without explicit
  // anchors and keeps its place.
  form.resize(400, 260);
  EXPECT_EQ(fixed->geometry(), QRect(10, 10, 75, 25));
  EXPECT_EQ(stretched->geometry(), QRect(10, 40, 300, 20));
  EXPECT_EQ(both->geometry(), QRect(10, 70, 380, 180));
  EXPECT_EQ(right->geometry(), QRect(320, 10, 70, 25));
}

TEST(Form, EnterPressesTheDefaultButtonOrTheFocusedOne) {
  TForm form("Form1", 0, 0, 300, 100);
  auto* edit = new TEdit(&form, "Edit1", "");
  auto* ok = new TButton(&form, "Button1", "ok");
  auto* other = new TButton(&form, "Button2", "other");
  form.Place(edit, 0, 0, 100, 20);
  form.Place(ok, 0, 30, 75, 25);
  form.Place(other, 100, 30, 75, 25);
  form.SetDefaultButton(ok);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QSignalSpy ok_clicks(ok, &QPushButton::clicked);
  QSignalSpy other_clicks(other, &QPushButton::clicked);

  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  // Return and the keypad's Enter are different key codes in Qt, so both are tried; the expected
  // count of 2 covers the pair.
  QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(ok_clicks.count(), 2);

  other->setFocus();
  QTest::keyClick(other, Qt::Key_Return);
  EXPECT_EQ(other_clicks.count(), 1);
  // Still 2: the focused button took the key, and the default button was not pressed as well.
  EXPECT_EQ(ok_clicks.count(), 2);
}

TEST(Form, LabelsLieBeneathTheOtherControlsAndKeepTheirOrder) {
  TForm form("Form1", 0, 0, 300, 100);
  auto* edit = new TEdit(&form, "Edit1", "word");
  auto* first = new TLabel(&form, "Label1", "");
  auto* second = new TLabel(&form, "Label2", "");
  form.Place(edit, 100, 0, 100, 21);
  form.Place(first, 0, 40, 32, 13);
  form.Place(second, 10, 40, 32, 13);
  form.Place(new TLabel(&form, "Label3", "an overlong caption that runs under the field"), 0, 4, 32,
             13);
  // Captions are set after placing, in creation order, so the check below also shows that setting
  // them leaves the stacking as it was.
  first->SetCaption("a first label, long");
  second->SetCaption("the second");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // The field was created before the third label, and Qt stacks later siblings on top by default,
  // so labels have to be put beneath the field explicitly.
  EXPECT_EQ(form.childAt(110, 10), edit);
  // This point lies within the placed areas of both labels, x 0 to 31 and x 10 to 41; the later
  // one is on top.
  EXPECT_EQ(form.childAt(20, 45), second);
}

TEST(Form, TheDefaultButtonIsDrawnAsOne) {
  TForm form("Form1", 0, 0, 200, 40);
  auto* first = new TButton(&form, "Button1", "create");
  auto* second = new TButton(&form, "Button2", "create");
  form.Place(first, 0, 0, 75, 25);
  form.Place(second, 100, 0, 75, 25);
  // A focused button is outlined too; only the default one must be told apart here.
  for (TButton* button : {first, second}) button->setFocusPolicy(Qt::NoFocus);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Reference images from before any default button is set. The later comparisons are pixel for
  // pixel, so everything else that alters a button's look must stay constant.
  const QImage plain_first = first->grab().toImage();
  const QImage plain_second = second->grab().toImage();

  form.SetDefaultButton(first);
  EXPECT_TRUE(first->isDefault());
  EXPECT_NE(first->grab().toImage(), plain_first);
  EXPECT_EQ(second->grab().toImage(), plain_second);
  gui_test::SaveScreenshot(form.grab().toImage(), "default_button");

  // Naming a new default button must also take the mark off the old one, which then looks exactly
  // as it did at the start.
  form.SetDefaultButton(second);
  EXPECT_EQ(first->grab().toImage(), plain_first);
  EXPECT_NE(second->grab().toImage(), plain_second);
}

TEST(Form, TheFontHasTheLayoutsDigitWidthAndCharacterHeight) {
  TForm form("Form1", 0, 0, 100, 100);
  const QFontInfo info(form.font());
  // Both are installed with the project's setup.
  EXPECT_TRUE(info.family() == "Liberation Sans" || info.family() == "DejaVu Sans Condensed")
      << info.family().toStdString();
  EXPECT_EQ(info.pixelSize(), 11);
  const QFontMetrics metrics(form.font());
  // The text has 19 digits, so a digit width of 6 pixels gives 114. Measuring a long run also
  // exposes fractional widths that a single digit would hide by rounding.
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("1000000000999999999")), 19 * 6);
  EXPECT_GE(metrics.height(), 12);
  EXPECT_LE(metrics.height(), 13);
}

// The busy cursor shows while a command runs, inside its click, and is gone when the
// click ends, on the error path too, and while a box waits for the user.
TEST(Button, TheCursorIsBusyWhileACommandRunsAndOrdinaryInItsBoxes) {
  TButton button(nullptr, "Button1", "go");
  // Returns -1 when no override cursor is set, which no real shape has, so "ordinary" and "busy"
  // can be compared as plain numbers.
  const auto shape = [] {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor == nullptr ? -1 : static_cast<int>(cursor->shape());
  };
  enum class Then { kEnd, kFail, kShowMessage } then = Then::kEnd;
  // The value -2 means that the handler has not run; it differs from -1, which would mean that it
  // ran without a busy cursor.
  int during = -2;
  button.OnClick([&] {
    during = shape();
    if (then == Then::kFail) throw platform::EDivByZero();
    if (then == Then::kShowMessage) ShowMessage("Datei leer");
  });
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  ASSERT_EQ(shape(), -1);

  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(during, Qt::WaitCursor);
  EXPECT_EQ(shape(), -1);

  for (const Then how : {Then::kFail, Then::kShowMessage}) {
    // The handler holds this variable by reference, so one handler serves all three cases. The
    // recorded shape is reset as well, or the value from the previous click would satisfy the
    // check.
    then = how;
    during = -2;
    int in_box = -2;
    // Fires in the box's own event loop, the first one to run after the click.
    QTimer::singleShot(0, [&] { in_box = shape(); });
    // The timer above is queued before the click because the box runs inside the click, which does
    // not return until the box is closed.
    const gui_test::ModalBox box =
        gui_test::RunExpectingModal([&] { QTest::mouseClick(&button, Qt::LeftButton); });
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(during, Qt::WaitCursor);
    // The error box comes after the command has ended; the message box inside it.
    EXPECT_EQ(in_box, how == Then::kFail ? -1 : static_cast<int>(Qt::ArrowCursor));
    EXPECT_EQ(shape(), -1);
  }
}

TEST(Edit, HoldsAndCopiesTextsOfMillionsOfCharacters) {
  TEdit edit(nullptr, "Edit1", "");
  edit.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
  // QLineEdit's default limit is 32,767 characters, so a field left at that would cut this text.
  const QString million(1000000, QLatin1Char('a'));
  edit.SetText(std::string(1000000, 'a'));
  EXPECT_EQ(edit.text(), million);

  // Pasted over a selection, then typed at its end.
  edit.setText(QStringLiteral("short"));
  QApplication::clipboard()->setText(million);
  QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.text().size(), 1000000);
  // The End key moves the cursor behind the last character and drops any selection, so the typed
  // letters are appended and replace nothing.
  QTest::keyClick(&edit, Qt::Key_End);
  QTest::keyClicks(&edit, QStringLiteral("bc"));
  EXPECT_EQ(edit.Text(), std::string(1000000, 'a') + "bc");

  // The clipboard still holds the pasted million characters. Clearing it makes sure that what is
  // read below came from the copy.
  QApplication::clipboard()->clear();
  QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), million + "bc");
}

TEST(Edit, TextIsWindows1252AndARefusedCharacterIsAnError) {
  TEdit edit(nullptr, "Edit1", "\xC4rger \x80");  // "Ärger €"
  EXPECT_EQ(edit.text(), QString::fromUtf8("\xC3\x84rger \xE2\x82\xAC"));
  EXPECT_EQ(edit.Text(), "\xC4rger \x80");
  // Qt's own setText accepts any Unicode text, so the field can hold a character outside the code
  // page. The error arises only when Text converts the contents, so callers of Text must expect
  // it.
  edit.setText(QString::fromUtf8("ab\xC5\x81"));
  EXPECT_THROW_MSG(edit.Text(), platform::EEncodingError,
                   "The character \"\xC5\x81\" (U+0141) at position 3 cannot be represented in "
                   "Windows-1252");
}

TEST(ProgressBar, PositionIsShownWithinItsRange) {
  TProgressBar bar(nullptr, "ProgressBar1");
  EXPECT_EQ(bar.Max(), 100);
  EXPECT_EQ(bar.Position(), 0);
  // The maximum is raised before the position, so that 1001 is within the range when it is set.
  // The later 5000 is past the maximum, and the position read back stays at 1001.
  bar.SetMax(1001);
  bar.SetPosition(1001);
  EXPECT_EQ(bar.Position(), 1001);
  bar.SetPosition(5000);
  EXPECT_EQ(bar.Position(), 1001);
}

}  // namespace
