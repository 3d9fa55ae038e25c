// The arrangement lister's window as a user meets it: its controls after start-up, a
// run with its log line and caption, a second run, Enter, errors in the top-level box,
// and resizing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "tests/gui_test_support.h"
#include "tests/test_support.h"
#include "vesmora/Unit1.h"

namespace {

// Drives the window through simulated input and reads the result back from its controls. Run
// replaces the text of Edit1 and clicks Button1; the click is delivered directly, so the handler
// has finished when Run returns and the checks can follow without waiting. Tests that expect an
// error box call Click alone, inside gui_test::RunExpectingModal. Within a test the log in Memo2
// grows from run to run, starting with its initial line "Memo2", while Memo1 and the button's
// caption show the last successful run.
class VesmoraWindow : public gui_test::WindowTest<TForm1> {
 protected:
  void Click() { QTest::mouseClick(form().Button1, Qt::LeftButton); }
  void Run(const QString& word) {
    form().Edit1->setText(word);
    Click();
  }
};

using test_support::Entries;

TEST_F(VesmoraWindow, StartsWithEveryControlInPlace) {
  TForm1& f = form();
  EXPECT_EQ(Form1, &f);
  EXPECT_EQ(f.objectName(), "Form1");
  EXPECT_EQ(f.windowTitle(), "Form1");
  struct Control {
    QWidget* widget;
    const char* name;
    QRect rect;
  };
  // Each rectangle is x, y, width, height within the form, the same numbers that the form's
  // constructor passes to Place.
  const Control controls[] = {
      {f.Button1, "Button1", {136, 104, 75, 25}},
      {f.Edit1, "Edit1", {280, 16, 121, 21}},
      {f.Memo1, "Memo1", {280, 48, 145, 305}},
      {f.Memo2, "Memo2", {448, 8, 201, 385}},
  };
  for (const Control& c : controls) {
    EXPECT_EQ(c.widget->objectName(), c.name);
    EXPECT_EQ(c.widget->geometry(), c.rect) << c.name;
    // Looking the control up by name from the form also proves that it is a descendant of the
    // form.
    EXPECT_EQ(f.findChild<QWidget*>(c.name), c.widget) << c.name;
  }
  EXPECT_EQ(f.Button1->Caption(), "Button1");
  EXPECT_EQ(f.Edit1->Text(), "Edit1");
  EXPECT_EQ(Entries(*f.Memo1), std::vector<std::string>{"Memo1"});
  EXPECT_EQ(Entries(*f.Memo2), std::vector<std::string>{"Memo2"});
  EXPECT_EQ(f.DefaultButton(), f.Button1);
}

TEST_F(VesmoraWindow, TabMovesThroughTheControlsInTheDeclaredOrder) {
  TForm1& f = form();
  f.activateWindow();
  // Without an active window QApplication::focusWidget() can be null, and the key click below
  // needs a widget, so the test stops here if activation fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.Button1->setFocus();
  // Each Tab goes to the widget that the one before it reached, so the steps depend on their
  // order. Button1 at the end shows that the order wraps around from Memo2.
  for (QWidget* next : {static_cast<QWidget*>(f.Edit1), static_cast<QWidget*>(f.Memo1),
                        static_cast<QWidget*>(f.Memo2), static_cast<QWidget*>(f.Button1)}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
  }
}

TEST_F(VesmoraWindow, ARunListsTheWordsLogsTheCountAndShowsItOnTheButton) {
  Run("abc");
  EXPECT_EQ(Entries(*form().Memo1),
            (std::vector<std::string>{"", "a", "ab", "abc", "ac", "acb", "b", "ba", "bac", "bc",
                                      "bca", "c", "ca", "cab", "cb", "cba"}));
  EXPECT_EQ(Entries(*form().Memo2), (std::vector<std::string>{"Memo2", "abc: 16"}));
  EXPECT_EQ(form().Button1->Caption(), "16");
  // The log line shows whole, in the counter window's font.
  QApplication::processEvents();
  const QImage log = form().Memo2->viewport()->grab().toImage();
  // Row 1 is the log line, below the initial "Memo2". Its rectangle is in viewport coordinates,
  // which the grabbed image shares; text cut off at the edge would leave less ink than the same
  // text drawn alone.
  EXPECT_EQ(gui_test::InkWidth(log, form().Memo2->visualRect(form().Memo2->model()->index(1, 0))),
            gui_test::TextInkWidth(platform::gui::FormFont(), QStringLiteral("abc: 16")));
  gui_test::SaveScreenshot(form().grab().toImage(), "vesmora_abc");
}

TEST_F(VesmoraWindow, EachRunReplacesTheListAndAddsOneLogLine) {
  struct Step {
    QString word;
    std::vector<std::string> lines;
    const char* log;
    const char* caption;
  };
  // The word "aA" comes twice in a row: the list and the caption stay the same, but the log must
  // still gain a second line. The empty word is a run too, with one result. Expected lines are in
  // Windows-1252, so ä is the single byte \xE4, although the word is typed in Unicode.
  const Step steps[] = {
      {"aab", {"", "a", "aa", "aab", "ab", "aba", "b", "ba", "baa"}, "aab: 9", "9"},
      {"", {""}, ": 1", "1"},
      {"aA", {"", "A", "a", "Aa", "aA"}, "aA: 5", "5"},
      {"aA", {"", "A", "a", "Aa", "aA"}, "aA: 5", "5"},
      {QString::fromUtf8("\xC3\xA4\xC3\xA4"), {"", "\xE4", "\xE4\xE4"}, "\xE4\xE4: 3", "3"},  // ää
  };
  // Lives across the steps, so each comparison covers the whole log so far and would notice a lost
  // or rewritten earlier line.
  std::vector<std::string> log{"Memo2"};
  for (const Step& s : steps) {
    Run(s.word);
    log.push_back(s.log);
    EXPECT_EQ(Entries(*form().Memo1), s.lines) << s.log;
    EXPECT_EQ(Entries(*form().Memo2), log) << s.log;
    EXPECT_EQ(form().Button1->Caption(), s.caption) << s.log;
  }
  // Lines are shown in Unicode.
  EXPECT_EQ(form().Memo1->model()->index(2, 0).data().toString(),
            QString::fromUtf8("\xC3\xA4\xC3\xA4"));
}

TEST_F(VesmoraWindow, TheListIsFilledWithUpdatesSuspendedSoItRedrawsOnce) {
  QAbstractItemModel* model = form().Memo1->model();
  // Both spies have to be connected before the run, as they record only signals sent after that.
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(model, &QAbstractItemModel::rowsInserted);
  Run("abcde");
  // Five distinct letters give 1 + 5 + 20 + 60 + 120 + 120 = 326 words for the lengths 0 to 5.
  EXPECT_EQ(form().Memo1->Count(), 326u);
  EXPECT_EQ(resets.count(), 1);
  // A single reset with no row insertions means that the view learned of all the lines in one
  // change.
  EXPECT_EQ(inserts.count(), 0);
}

TEST_F(VesmoraWindow, EnterInTheWordFieldPressesTheButton) {
  EXPECT_TRUE(form().Button1->isDefault());  // and is drawn as the default button
  QSignalSpy clicks(form().Button1, &QPushButton::clicked);
  form().Edit1->setText("ab");
  form().Edit1->setFocus();
  QTest::keyClick(form().Edit1, Qt::Key_Return);
  // Exactly one: Enter must not start a second run, which would also add another log line.
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(Entries(*form().Memo2), (std::vector<std::string>{"Memo2", "ab: 5"}));
}

TEST_F(VesmoraWindow, AnErrorIsReportedAtTopLevelAndTheWindowGoesOn) {
  // This successful run sets the state that every failing case below has to leave untouched.
  Run("ab");
  struct Case {
    QString word;
    QString text;
  };
  const Case cases[] = {
      {QString::fromUtf8("ab\xC5\x81"),  // abŁ
       QString::fromUtf8("The character \"\xC5\x81\" (U+0141) at position 3 cannot be "
                         "represented in Windows-1252.")},
      // 236,975,164,805 results: refused before the work starts.
      {"abcdefghijklmn", "Zu wenig Arbeitsspeicher."},
  };
  // The cases share one window, so the second also shows that the first error left it usable. The
  // position in the message counts from 1: Ł is the third character of its word.
  for (const Case& c : cases) {
    form().Edit1->setText(c.word);
    // Only the click goes into the callback, because it is the step that brings up the box; the
    // word is set beforehand.
    const gui_test::ModalBox box = gui_test::RunExpectingModal([&] { Click(); });
    EXPECT_EQ(box.title, platform::gui::ApplicationTitle());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_EQ(box.text, c.text);
    // What the last run wrote stays.
    EXPECT_EQ(Entries(*form().Memo1), (std::vector<std::string>{"", "a", "ab", "b", "ba"}));
    EXPECT_EQ(Entries(*form().Memo2), (std::vector<std::string>{"Memo2", "ab: 5"}));
    EXPECT_EQ(form().Button1->Caption(), "5");
  }
  Run("xyz");
  EXPECT_EQ(form().Memo1->Count(), 16u);
  // The log goes straight from "ab: 5" to "xyz: 16", so the refused runs have added no line. Three
  // distinct letters give 1 + 3 + 6 + 6 = 16 words.
  EXPECT_EQ(Entries(*form().Memo2), (std::vector<std::string>{"Memo2", "ab: 5", "xyz: 16"}));
  EXPECT_EQ(form().Button1->Caption(), "16");
}

TEST_F(VesmoraWindow, ResizingMovesNothing) {
  TForm1& f = form();
  // The form grows in both directions, so a layout that stretched or shifted the controls would
  // change at least one of the rectangles below.
  f.resize(f.width() + 120, f.height() + 60);
  EXPECT_EQ(f.Button1->geometry(), QRect(136, 104, 75, 25));
  EXPECT_EQ(f.Edit1->geometry(), QRect(280, 16, 121, 21));
  EXPECT_EQ(f.Memo1->geometry(), QRect(280, 48, 145, 305));
  EXPECT_EQ(f.Memo2->geometry(), QRect(448, 8, 201, 385));
}

// Screen readers announce, and outside tools find, every control by its own name, with
// what it is for.
// The count on the button is its name, so a screen reader hears it after each run.
TEST_F(VesmoraWindow, EveryControlReportsItsNameAndRoleToAssistiveTechnology) {
  // The map is keyed by accessible name, so two controls with the same name would collapse into
  // one entry and the set compared below would come out short.
  const std::map<std::string, std::string> found = gui_test::AccessibleControls(form());
  std::set<std::string> names;
  for (const auto& [name, description] : found) {
    names.insert(name);
    EXPECT_FALSE(description.empty()) << name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"Button1", "word", "words formed", "log"}));
  EXPECT_EQ(found.at("log"), "one log line per run: the word and its count");

  form().Edit1->setText(QStringLiteral("abc"));
  QTest::mouseClick(form().Button1, Qt::LeftButton);
  // Looked up by the new caption: at() throws when no control bears the name "16", which fails the
  // test. The object name must stay "Button1" all the same.
  EXPECT_EQ(gui_test::AccessibleControls(form()).at("16"),
            "lists the words formed from the letters; shows the last count");
  EXPECT_EQ(form().Button1->objectName(), "Button1");
}

// The icon is built in, so it shows where no icon theme has it.
TEST_F(VesmoraWindow, TheWindowHasTheProgramsOwnIcon) {
  gui_test::ExpectProgramIcon(form().windowIcon(), "org.kalvor.vesmora");
}

}  // namespace
