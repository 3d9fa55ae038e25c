// The counter window as a user meets it: its controls after start-up, Enter, "count",
// "Button3", errors in the top-level box, and resizing.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kalvor/kalvor_u.h"
#include "platform/gui/application.h"
#include "tests/gui_test_support.h"

namespace {

class KalvorWindow : public gui_test::WindowTest<TForm1> {
 protected:
  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

TEST_F(KalvorWindow, StartsWithEveryControlInPlace) {
  TForm1& f = form();
  EXPECT_EQ(Form1, &f);
  EXPECT_EQ(f.windowTitle(), "Form1");
  struct Control {
    QWidget* widget;
    const char* name;
    QRect rect;
  };
  const Control controls[] = {
      {f.Edit1, "Edit1", {184, 4, 121, 21}},    {f.Button1, "Button1", {309, 3, 75, 25}},
      {f.Memo2, "Memo2", {134, 62, 99, 284}},   {f.StringGrid1, "StringGrid1", {238, 62, 467, 388}},
      {f.Memo1, "Memo1", {6, 62, 129, 284}},    {f.Button2, "Button2", {8, 4, 75, 25}},
      {f.Button3, "Button3", {496, 8, 75, 25}}, {f.Edit2, "Edit2", {576, 8, 121, 21}},
      {f.Button4, "Button4", {8, 28, 75, 25}},  {f.Button5, "Button5", {408, 8, 75, 25}},
      {f.label3, "label3", {92, 36, 605, 13}},  {f.ProgressBar1, "ProgressBar1", {8, 368, 217, 16}},
  };
  for (const Control& c : controls) {
    EXPECT_EQ(c.widget->objectName(), c.name);
    EXPECT_EQ(c.widget->geometry(), c.rect) << c.name;
    EXPECT_EQ(f.findChild<QWidget*>(c.name), c.widget) << c.name;
  }
  // Labels grow to their caption; their corner stays.
  EXPECT_EQ(f.Label1->pos(), QPoint(224, 352));
  EXPECT_EQ(f.Label2->pos(), QPoint(86, 11));

  EXPECT_EQ(f.Edit1->Text(), "abcd");
  EXPECT_EQ(f.Button1->Caption(), "create");
  EXPECT_EQ(f.Label1->Caption(), "Label1");
  EXPECT_EQ(f.Button2->Caption(), "count");
  EXPECT_EQ(f.Label2->Caption(), "Label2");
  EXPECT_EQ(f.Button3->Caption(), "Button3");
  EXPECT_EQ(f.Edit2->Text(), "Edit2");
  EXPECT_EQ(f.Button4->Caption(), "count VL");
  EXPECT_EQ(f.Button5->Caption(), "countvl file");
  EXPECT_EQ(f.label3->Text(), "label3");
  ASSERT_EQ(f.Memo1->Count(), 1u);
  EXPECT_EQ(f.Memo1->Line(0), "Memo1");
  ASSERT_EQ(f.Memo2->Count(), 1u);
  EXPECT_EQ(f.Memo2->Line(0), "Memo2");
  EXPECT_EQ(f.ProgressBar1->minimum(), 0);
  EXPECT_EQ(f.ProgressBar1->Max(), 100);
  EXPECT_EQ(f.ProgressBar1->Position(), 0);

  // label3 is a result field: read-only, borderless, in the face colour.
  EXPECT_TRUE(f.label3->isReadOnly());
  EXPECT_FALSE(f.label3->hasFrame());
  EXPECT_EQ(f.label3->palette().color(QPalette::Base), f.palette().color(QPalette::Window));
  EXPECT_EQ(f.DefaultButton(), f.Button1);
}

TEST_F(KalvorWindow, GridHeaderReadsTotalThenOneToTen) {
  platform::gui::TStringGrid& grid = *form().StringGrid1;
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.ColCount(), 12);
  EXPECT_EQ(grid.Cell(0, 0), "");
  EXPECT_EQ(grid.Cell(1, 0), "total");
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(grid.Cell(k + 1, 0), std::to_string(k));
  EXPECT_EQ(grid.horizontalHeaderItem(10)->text(), "10");
  for (int c = 0; c < 12; ++c) EXPECT_EQ(grid.Cell(c, 1), "") << c;
  EXPECT_EQ(grid.ColWidth(0), 64);
  for (int c = 1; c < 12; ++c) EXPECT_EQ(grid.ColWidth(c), 30) << c;
  EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), 15);
  EXPECT_EQ(grid.Tag(), 0);
}

TEST_F(KalvorWindow, TabMovesThroughTheControlsInTheDeclaredOrder) {
  TForm1& f = form();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.Edit1->setFocus();
  // The grid passes Tab on instead of moving between its cells.
  QWidget* const order[] = {f.Button1, f.Memo2,   f.StringGrid1, f.Memo1,  f.Button2, f.Button3,
                            f.Edit2,   f.Button4, f.Button5,     f.label3, f.Edit1};
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
}

TEST_F(KalvorWindow, EnterInTheWordFieldPressesCreate) {
  EXPECT_TRUE(form().Button1->isDefault());  // and is drawn as the default button
  QSignalSpy clicks(form().Button1, &QPushButton::clicked);
  form().Edit1->setFocus();
  QTest::keyClick(form().Edit1, Qt::Key_Return);
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(KalvorWindow, CountShowsTheDistinctSubsequencesOfTheWord) {
  struct Case {
    const char* word;
    const char* count;
  };
  const Case cases[] = {{"abcd", "16"},
                        {"", "1"},
                        {"abab", "12"},
                        {"Aa", "4"},
                        {"\xC3\xA4\xC3\xA4\xE2\x82\xAC", "6"}};  // "ää€"
  for (const Case& c : cases) {
    form().Edit1->setText(QString::fromUtf8(c.word));
    Click(form().Button2);
    EXPECT_EQ(form().Label2->Caption(), c.count) << c.word;
  }
  // A long caption is shown whole.
  form().Edit1->setText(
      QString::fromLatin1("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
  Click(form().Button2);
  EXPECT_EQ(form().Label2->Caption(), "4611686018427387904");
  EXPECT_GE(form().Label2->width(), form().Label2->sizeHint().width());
}

TEST_F(KalvorWindow, ACountBeyond64BitsIsReportedAndTheLastResultStays) {
  form().Edit1->setText("abcd");
  Click(form().Button2);
  QString word;
  for (int i = 0; i < 64; ++i) word += QChar(0x21 + i);
  form().Edit1->setText(word);
  const gui_test::ModalBox box = gui_test::RunExpectingModal([&] { Click(form().Button2); });
  EXPECT_EQ(box.title, platform::gui::ApplicationTitle());
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.text,
            "The count exceeds the 64-bit range (more than 9223372036854775807); "
            "\"count VL\" gives the exact count.");
  EXPECT_EQ(form().Label2->Caption(), "16");

  // The window goes on working.
  form().Edit1->setText("aab");
  Click(form().Button2);
  EXPECT_EQ(form().Label2->Caption(), "6");
}

TEST_F(KalvorWindow, AWordWithACharacterOutsideTheCodePageIsRefusedByName) {
  form().Edit1->setText(QString::fromUtf8("ab\xC5\x81"));  // abŁ
  const gui_test::ModalBox box = gui_test::RunExpectingModal([&] { Click(form().Button2); });
  EXPECT_EQ(box.text, QString::fromUtf8("The character \"\xC5\x81\" (U+0141) at position 3 "
                                        "cannot be represented in Windows-1252."));
  EXPECT_EQ(form().Label2->Caption(), "Label2");
}

TEST_F(KalvorWindow, Button3ShowsTheSubtractionSelfCheck) {
  form().Edit2->setText("something else");
  Click(form().Button3);
  EXPECT_EQ(form().Edit2->Text(), "1000000000999999999");
}

// Label2 lies beneath the word field, as labels lie beneath every control with a window
// of its own: a long count runs under the field instead of covering the word.
TEST_F(KalvorWindow, Label2LiesBeneathTheWordField) {
  TForm1& f = form();
  f.Edit1->setText(
      QString::fromLatin1("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
  Click(f.Button2);
  ASSERT_EQ(f.Label2->Caption(), "4611686018427387904");
  ASSERT_GT(f.Label2->geometry().right(), f.Edit1->geometry().left());
  EXPECT_EQ(f.childAt(f.Edit1->geometry().left() + 4, 15), f.Edit1);
  EXPECT_EQ(f.childAt(f.Label2->geometry().left() + 4, 15), f.Label2);
  // Label1 lies beneath the grid.
  ASSERT_GT(f.Label1->geometry().right(), f.StringGrid1->geometry().left());
  QWidget* const at_grid = f.childAt(f.StringGrid1->geometry().left() + 4, 356);
  EXPECT_TRUE(at_grid == f.StringGrid1 || f.StringGrid1->isAncestorOf(at_grid));
}

// The texts that the layout's sizes were made for fit them in the form's font: the
// self-check's 19 digits in Edit2, "Länge gesamt: 16" in Memo2 without a scroll bar, and a
// four-digit total in its 30-pixel column. Each shows with the ink width of the text on
// its own; one cut off, scrolled or elided would show another.
TEST_F(KalvorWindow, TheLayoutsTextsFitTheirControls) {
  TForm1& f = form();
  Click(f.Button3);
  f.Edit1->setText(QStringLiteral("abcd"));
  Click(f.Button1);
  QApplication::processEvents();

  const QImage edit2 = f.Edit2->grab().toImage();
  EXPECT_EQ(gui_test::InkWidth(edit2, f.Edit2->rect().adjusted(2, 2, -2, -2)),
            gui_test::TextInkWidth(f.font(), QStringLiteral("1000000000999999999")));

  const QString total = QString::fromUtf8("L\xC3\xA4nge gesamt: 16");
  ASSERT_EQ(f.Memo2->Count(), 6u);
  EXPECT_FALSE(f.Memo2->horizontalScrollBar()->isVisible());
  const QImage memo2 = f.Memo2->viewport()->grab().toImage();
  EXPECT_EQ(gui_test::InkWidth(memo2, f.Memo2->visualRect(f.Memo2->model()->index(5, 0))),
            gui_test::TextInkWidth(f.font(), total));
  gui_test::SaveScreenshot(f.grab().toImage(), "kalvor_abcd");

  f.Edit1->setText(QStringLiteral("abcdefghij"));
  Click(f.Button1);
  QApplication::processEvents();
  ASSERT_EQ(f.StringGrid1->Cell(1, 2), "1024");
  const QImage grid = f.StringGrid1->viewport()->grab().toImage();
  const QRect cell = f.StringGrid1->visualRect(f.StringGrid1->model()->index(1, 0));
  EXPECT_EQ(gui_test::InkWidth(grid, cell.adjusted(0, 0, -1, -1)),
            gui_test::TextInkWidth(f.font(), QStringLiteral("1024")));

  const QImage window = f.grab().toImage();
  gui_test::SaveScreenshot(window, "kalvor_abcdefghij");
  gui_test::SaveScreenshot(window.copy(f.Edit2->geometry().adjusted(-4, -4, 4, 4)), "kalvor_edit2");
  gui_test::SaveScreenshot(window.copy(f.Memo2->geometry()), "kalvor_memo2");
  gui_test::SaveScreenshot(window.copy(f.StringGrid1->geometry().adjusted(0, 0, 0, -300)),
                           "kalvor_grid");
}

TEST_F(KalvorWindow, ResizingStretchesOnlyTheGridAndTheResultField) {
  TForm1& f = form();
  const QRect edit = f.Edit1->geometry();
  const QRect memo = f.Memo1->geometry();
  const QRect bar = f.ProgressBar1->geometry();
  const QRect edit2 = f.Edit2->geometry();
  f.resize(f.width() + 100, f.height() + 50);
  EXPECT_EQ(f.StringGrid1->geometry(), QRect(238, 62, 567, 438));
  EXPECT_EQ(f.label3->geometry(), QRect(92, 36, 705, 13));
  EXPECT_EQ(f.Edit1->geometry(), edit);
  EXPECT_EQ(f.Memo1->geometry(), memo);
  EXPECT_EQ(f.ProgressBar1->geometry(), bar);
  EXPECT_EQ(f.Edit2->geometry(), edit2);
}

// Screen readers announce, and outside tools find, every control by its own name, with
// what it is for.
// Assistive technology hears a button's caption and a label's text as its name, and
// the new text once a command has changed it; a field without a caption is named for
// what it holds. The object names stay the controls' own.
TEST_F(KalvorWindow, EveryControlReportsItsNameAndRoleToAssistiveTechnology) {
  const std::map<std::string, std::string> found = gui_test::AccessibleControls(form());
  std::set<std::string> names;
  for (const auto& [name, description] : found) {
    names.insert(name);
    EXPECT_FALSE(description.empty()) << name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"word", "create", "Label1", "counts by length",
                                          "counts per word", "subsequences", "count", "Label2",
                                          "Button3", "self-check result", "count VL",
                                          "countvl file", "exact count", "exact count progress"}));
  EXPECT_EQ(found.at("exact count"), "the exact count");
  EXPECT_EQ(found.at("create"), "lists all subsequences and counts the distinct ones by length");

  QTest::mouseClick(form().Button2, Qt::LeftButton);
  EXPECT_EQ(gui_test::AccessibleControls(form()).count("16"), 1u);
  form().Button1->SetCaption("again");
  EXPECT_EQ(gui_test::AccessibleControls(form()).at("again"),
            "lists all subsequences and counts the distinct ones by length");
  for (const char* object : {"Edit1", "Button1", "Label2", "Memo1", "StringGrid1", "label3"}) {
    EXPECT_NE(form().findChild<QWidget*>(QString::fromLatin1(object)), nullptr) << object;
  }
}

// A screen reader walks the window's controls in the order the window declares them, the
// word first; the labels lie beneath the other controls, which once put them first, so
// that "Label1" and the 64-bit count were heard before the word.
TEST_F(KalvorWindow, AssistiveTechnologyMeetsTheControlsInTheirOrder) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form());
  ASSERT_NE(window, nullptr);
  std::vector<std::string> order;
  for (int i = 0; i < window->childCount(); ++i) {
    QAccessibleInterface* child = window->child(i);
    ASSERT_NE(child, nullptr) << i;
    order.push_back(child->object()->objectName().toStdString());
    EXPECT_EQ(window->indexOfChild(child), i) << order.back();
    EXPECT_EQ(child->parent()->object(), &form()) << order.back();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Edit1", "Button1", "Label1", "Memo2", "StringGrid1",
                                             "Memo1", "Button2", "Label2", "Button3", "Edit2",
                                             "Button4", "Button5", "label3", "ProgressBar1"}));
}

}  // namespace
