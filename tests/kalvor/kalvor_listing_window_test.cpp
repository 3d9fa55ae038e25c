// "create" in the counter window: the sorted listing in Memo1, the histogram in Memo2,
// one grid row per word, and what a refused word leaves behind.

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "kalvor/kalvor_u.h"
#include "kalvor/subsequence_listing.h"
#include "platform/gui/application.h"
#include "platform/memory.h"
#include "tests/gui_test_support.h"
#include "tests/test_support.h"

namespace {

using Strings = std::vector<std::string>;
using test_support::Entries;

class ListingWindow : public gui_test::WindowTest<TForm1> {
 protected:
  void Create(const std::string& word) {
    form().Edit1->setText(QString::fromLatin1(word));
    QTest::mouseClick(form().Button1, Qt::LeftButton);
  }
  gui_test::ModalBox CreateExpectingError(const std::string& word) {
    form().Edit1->setText(QString::fromLatin1(word));
    return gui_test::RunExpectingModal([&] { QTest::mouseClick(form().Button1, Qt::LeftButton); });
  }
  Strings Row(int row) {
    Strings out;
    for (int col = 0; col < 14; ++col) out.push_back(form().StringGrid1->Cell(col, row));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
};

TEST_F(ListingWindow, FirstCreateFillsTheInitialRow) {
  // The initial word "abcd".
  QTest::mouseClick(form().Button1, Qt::LeftButton);
  EXPECT_EQ(Entries(*form().Memo1), (Strings{"", "a", "ab", "abc", "abcd", "abd", "ac", "acd", "ad",
                                             "b", "bc", "bcd", "bd", "c", "cd", "d"}));
  EXPECT_EQ(Entries(*form().Memo2),
            (Strings{"L\xE4nge 0:  1", "L\xE4nge 1:  4", "L\xE4nge 2:  6", "L\xE4nge 3:  4",
                     "L\xE4nge 4:  1", "L\xE4nge gesamt: 16"}));
  EXPECT_EQ(form().StringGrid1->RowCount(), 2);
  EXPECT_EQ(form().StringGrid1->Tag(), 1);
  EXPECT_EQ(Row(1), (Strings{"abcd", "16", "1", "4", "6", "4", "1"}));
  // What the grid shows: the row header and the visible cells.
  EXPECT_EQ(form().StringGrid1->verticalHeaderItem(0)->text(), "abcd");
  EXPECT_EQ(form().StringGrid1->item(0, 0)->text(), "16");
  EXPECT_EQ(form().StringGrid1->item(0, 3)->text(), "6");
}

TEST_F(ListingWindow, EveryFurtherWordAddsARowAtTheBottom) {
  struct Case {
    std::string word;
    std::size_t memo1_lines;
    Strings memo2;
    Strings row;
  };
  const Case cases[] = {
      {"aab",
       8,
       {"L\xE4nge 0:  1", "L\xE4nge 1:  2", "L\xE4nge 2:  2", "L\xE4nge 3:  1",
        "L\xE4nge gesamt: 6"},
       {"aab", "6", "1", "2", "2", "1"}},
      {"", 1, {"L\xE4nge 0:  1", "L\xE4nge gesamt: 1"}, {"", "1", "1"}},
      // Case variants sort as equal but are told apart: "a" counts once, "A" once.
      {"aAa",
       8,
       {"L\xE4nge 0:  1", "L\xE4nge 1:  2", "L\xE4nge 2:  3", "L\xE4nge 3:  1",
        "L\xE4nge gesamt: 7"},
       {"aAa", "7", "1", "2", "3", "1"}},
      // The count for length 10 goes to column 12, which the grid keeps but does not show.
      {"abcdefghij",
       1024,
       {"L\xE4nge 0:  1", "L\xE4nge 1:  10", "L\xE4nge 2:  45", "L\xE4nge 3:  120",
        "L\xE4nge 4:  210", "L\xE4nge 5:  252", "L\xE4nge 6:  210", "L\xE4nge 7:  120",
        "L\xE4nge 8:  45", "L\xE4nge 9:  10", "L\xE4nge 10:  1", "L\xE4nge gesamt: 1024"},
       {"abcdefghij", "1024", "1", "10", "45", "120", "210", "252", "210", "120", "45", "10", "1"}},
  };
  Create("ab");
  ASSERT_EQ(Row(1), (Strings{"ab", "4", "1", "2", "1"}));
  int row = 1;
  for (const Case& c : cases) {
    Create(c.word);
    ++row;
    EXPECT_EQ(form().StringGrid1->RowCount(), row + 1) << c.word;
    EXPECT_EQ(form().Memo1->Count(), c.memo1_lines) << c.word;
    EXPECT_EQ(form().Memo1->Line(0), "") << c.word;
    EXPECT_EQ(Entries(*form().Memo2), c.memo2) << c.word;
    EXPECT_EQ(Row(row), c.row) << c.word;
  }
  EXPECT_EQ(Entries(*form().Memo1).size(), 1024u);
  EXPECT_EQ(form().StringGrid1->ColCount(), 12);
  EXPECT_EQ(form().StringGrid1->columnCount(), 11);
  // Earlier rows stay as they were.
  EXPECT_EQ(Row(1), (Strings{"ab", "4", "1", "2", "1"}));
  EXPECT_EQ(Row(2), cases[0].row);
}

TEST_F(ListingWindow, MemoOneListsDuplicatesSortedIgnoringCase) {
  Create("aab");
  EXPECT_EQ(Entries(*form().Memo1), (Strings{"", "a", "a", "aa", "aab", "ab", "ab", "b"}));
  Create("bA\xE4");  // bAä
  EXPECT_EQ(Entries(*form().Memo1),
            (Strings{"", "A", "\xE4", "A\xE4", "b", "bA", "b\xE4", "bA\xE4"}));
}

// Refused before the enumeration, and the row and Tag are already set: the grid keeps a
// row holding only the word, and the next word gets a new row even from row 1.
TEST_F(ListingWindow, ThirtyTwoLettersAreRefusedAndLeaveTheRowWithTheWord) {
  const std::string word = "abcdefghijklmnopqrstuvwxyzABCDEF";
  ASSERT_EQ(word.size(), 32u);
  const gui_test::ModalBox box = CreateExpectingError(word);
  EXPECT_EQ(box.text, "Division durch Null.");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.title, platform::gui::ApplicationTitle());
  EXPECT_EQ(form().Memo1->Count(), 0u);
  EXPECT_EQ(form().Memo2->Count(), 0u);
  EXPECT_EQ(form().StringGrid1->RowCount(), 2);
  EXPECT_EQ(form().StringGrid1->Tag(), 1);
  EXPECT_EQ(Row(1), Strings{word});

  Create("ab");
  EXPECT_EQ(form().StringGrid1->RowCount(), 3);
  EXPECT_EQ(Row(1), Strings{word});
  EXPECT_EQ(Row(2), (Strings{"ab", "4", "1", "2", "1"}));
}

// 31 letters are accepted by the enumeration, but 2^31 entries do not fit here.
TEST_F(ListingWindow, AWordTooLargeForMemoryIsRefusedBeforeListing) {
  if (ListingMemory(31) <= platform::AvailableMemory()) GTEST_SKIP() << "31 letters would fit";
  Create("abc");
  const std::string word = "abcdefghijklmnopqrstuvwxyzABCDE";
  const gui_test::ModalBox box = CreateExpectingError(word);
  EXPECT_EQ(box.text, "Zu wenig Arbeitsspeicher.");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(form().Memo1->Count(), 0u);
  EXPECT_EQ(form().Memo2->Count(), 0u);
  EXPECT_EQ(form().StringGrid1->RowCount(), 3);
  EXPECT_EQ(Row(2), Strings{word});
  Create("ab");
  EXPECT_EQ(Row(3), (Strings{"ab", "4", "1", "2", "1"}));
}

TEST_F(ListingWindow, AWordOutsideTheCodePageIsRefusedBeforeAnyRow) {
  form().Edit1->setText(QString::fromUtf8("a\xC5\x81"));  // aŁ
  const gui_test::ModalBox box =
      gui_test::RunExpectingModal([&] { QTest::mouseClick(form().Button1, Qt::LeftButton); });
  EXPECT_EQ(box.text, QString::fromUtf8("The character \"\xC5\x81\" (U+0141) at position 2 "
                                        "cannot be represented in Windows-1252."));
  EXPECT_EQ(form().Memo1->Count(), 0u);
  EXPECT_EQ(form().StringGrid1->Tag(), 0);
  EXPECT_EQ(Row(1), Strings{});
}

}  // namespace
