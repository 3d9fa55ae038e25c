/*
 * Drives a read-only text field with synthetic keys and clicks and checks what it shows, selects,
 * copies and scrolls to. For every test the fixture builds a fresh form with one field, shows it
 * and gives it the focus. The tests then set a text, send input and read the result from the field
 * itself, from its accessibility interface, or from the clipboard through Copied(). Texts go in
 * and come back as Windows-1252 bytes, while Qt's own accessors see Unicode.
 */
#include "platform/gui/result_field.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "platform/gui/controls.h"
#include "tests/gui_test_support.h"

namespace {

using platform::gui::TResultField;

class ResultField : public ::testing::Test {
 protected:
  // If the window is never exposed, the assertion ends SetUp and GoogleTest skips the test body.
  void SetUp() override {
    form_.Place(field_, 92, 36, 605, 13);
    form_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
    field_->setFocus();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(field_, key, modifiers);
  }
  // Clearing first makes a Ctrl+C that copies nothing show up as an empty string instead of the
  // text of an earlier copy.
  QString Copied() {
    QApplication::clipboard()->clear();
    Key(Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
  }

  platform::gui::TForm form_{"Form1", 0, 0, 706, 60};
  TResultField* field_ = new TResultField(&form_, "label3", "label3");
};

TEST_F(ResultField, ShowsItsTextInWindows1252AndIsReadOnly) {
  EXPECT_EQ(field_->objectName(), "label3");
  EXPECT_EQ(field_->Text(), "label3");
  // Read as UTF-8, these two bytes would be a single character, so the check tells the two
  // encodings apart.
  field_->SetText("1000000000999999999 \xC4\x80");  // Ä€
  EXPECT_EQ(field_->text(), QString::fromUtf8("1000000000999999999 \xC3\x84\xE2\x82\xAC"));
  EXPECT_EQ(field_->Text(), "1000000000999999999 \xC4\x80");
  Key(Qt::Key_5);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(field_->Text(), "1000000000999999999 \xC4\x80");

  field_->SetText("1000000000999999999");
  field_->clearFocus();  // no cursor line beside the text
  const QImage shot = field_->grab().toImage();
  EXPECT_EQ(gui_test::InkWidth(shot, shot.rect().adjusted(0, 0, -3, 0)),
            gui_test::TextInkWidth(field_->font(), QStringLiteral("1000000000999999999")));
}

TEST_F(ResultField, SelectsByKeysAndMouseAndCopiesTheSelection) {
  field_->SetText("123456789");
  EXPECT_EQ(Copied(), "");  // nothing selected, nothing copied
  Key(Qt::Key_End);
  // From position 9, two steps left move the cursor to 7 and select positions 7 and 8, "89".
  Key(Qt::Key_Left, Qt::ShiftModifier);
  Key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(Copied(), "89");
  Key(Qt::Key_Home, Qt::ShiftModifier);  // the selection keeps its anchor at the end
  EXPECT_EQ(Copied(), "123456789");
  Key(Qt::Key_Left);  // ends the selection at its left end
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(Copied(), "1");
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Copied(), "123456789");

  field_->SetText("987654321");
  EXPECT_FALSE(field_->hasSelectedText());  // a new text starts unselected
  QTest::mouseDClick(field_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 6));
  EXPECT_EQ(Copied(), "987654321");
  QTest::mouseClick(field_, Qt::LeftButton, Qt::NoModifier, QPoint(1, 6));
  EXPECT_EQ(field_->cursorPosition(), 0);
  // The click lies far right of nine digits, so it extends the selection from cursor position 0 to
  // the end of the text.
  QTest::mouseClick(field_, Qt::LeftButton, Qt::ShiftModifier, QPoint(600, 6));
  EXPECT_EQ(Copied(), "987654321");
}

TEST_F(ResultField, AssistiveTechnologyReadsItAsReadOnlyText) {
  field_->SetText("1000000000999999999");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field_);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_TRUE(accessible->state().readOnly);
  EXPECT_EQ(accessible->text(QAccessible::Value), "1000000000999999999");
  QAccessibleTextInterface* text = accessible->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), 19);
  // The end offset is exclusive: "1000000000" fills offsets 0 to 9 and the nines fill 10 to 18.
  EXPECT_EQ(text->text(10, 19), "999999999");
  text->setSelection(0, 1, 4);
  EXPECT_EQ(field_->selectedText(), "000");
  int start = -1, end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 4);
  EXPECT_EQ(text->cursorPosition(), 4);
}

// Three million digits: the end scrolls into view and everything copies, at once.
TEST_F(ResultField, MillionsOfDigitsScrollAndCopyWhole) {
  std::string digits(3000000, '0');
  // The digits run 0, 7, 4, 1, 8, 5, 2, 9, 6, 3 and repeat, so a copy shifted by fewer than ten
  // places would differ.
  for (std::size_t i = 0; i < digits.size(); ++i) digits[i] = static_cast<char>('0' + i * 7 % 10);
  field_->SetText(digits);
  EXPECT_EQ(field_->FirstVisible(), 0);
  Key(Qt::Key_End);
  EXPECT_EQ(field_->cursorPosition(), 3000000);
  // About a hundred digits fit into 605 pixels.
  EXPECT_GT(field_->FirstVisible(), 3000000 - 120);
  EXPECT_LT(field_->FirstVisible(), 3000000 - 80);
  Key(Qt::Key_Home);
  EXPECT_EQ(field_->FirstVisible(), 0);
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Copied().toStdString().size(), digits.size());
  // EXPECT_TRUE on the comparison keeps a failure from printing both texts of three million
  // digits.
  EXPECT_TRUE(Copied().toStdString() == digits);
}

}  // namespace
