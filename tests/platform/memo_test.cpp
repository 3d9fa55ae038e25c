#include "platform/gui/memo.h"

#include <gtest/gtest.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <memory>
#include <string>

#include "platform/gui/controls.h"
#include "tests/gui_test_support.h"

namespace {

using platform::TStringList;
using platform::gui::TMemo;

std::string Lines(const TMemo& memo) {
  std::string out;
  for (std::size_t i = 0; i < memo.Count(); ++i) out.append(memo.Line(i)).append("|");
  return out;
}

TStringList ListOf(std::initializer_list<const char*> entries) {
  TStringList list;
  for (const char* s : entries) list.Add(s);
  return list;
}

TEST(Memo, AddAssignAndClearReplaceTheLines) {
  TMemo memo(nullptr, "Memo1", "Memo1");
  EXPECT_EQ(memo.objectName(), "Memo1");
  EXPECT_EQ(Lines(memo), "Memo1|");

  memo.Add("L\xE4nge 0:  1");  // Windows-1252 ä
  EXPECT_EQ(Lines(memo), "Memo1|L\xE4nge 0:  1|");
  EXPECT_EQ(memo.model()->rowCount(), 2);
  EXPECT_EQ(memo.model()->index(1, 0).data().toString(), QString::fromUtf8("L\xC3\xA4nge 0:  1"));

  const TStringList copied = ListOf({"", "a", "b"});
  memo.Assign(copied);
  EXPECT_EQ(Lines(memo), "|a|b|");
  EXPECT_EQ(copied.Count(), 3u);

  TStringList taken = ListOf({"x", "y"});
  memo.Assign(std::move(taken));
  EXPECT_EQ(Lines(memo), "x|y|");
  EXPECT_EQ(taken.Count(), 0u);
  taken.Add("again");  // a list whose storage was taken is an empty, working list
  EXPECT_EQ(taken[0], "again");

  memo.Clear();
  EXPECT_EQ(memo.Count(), 0u);
  EXPECT_EQ(memo.model()->rowCount(), 0);
  memo.Add("");
  EXPECT_EQ(Lines(memo), "|");
}

TEST(Memo, UpdateBracketRedrawsOnceAtItsEnd) {
  TMemo memo(nullptr, "Memo2", "Memo2");
  QSignalSpy inserted(memo.model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(memo.model(), &QAbstractItemModel::modelReset);
  memo.BeginUpdate();
  memo.Clear();
  for (int i = 0; i < 5; ++i) memo.Add(std::to_string(i));
  EXPECT_EQ(reset.count(), 0);
  memo.EndUpdate();
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(memo.model()->rowCount(), 5);
  memo.Add("5");  // outside the bracket each line shows at once
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(Lines(memo), "0|1|2|3|4|5|");
}

TEST(Memo, CtrlCCopiesTheSelectedLinesInOrder) {
  TMemo memo(nullptr, "Memo1", "Memo1");
  memo.Assign(ListOf({"", "a", "\xE4", "b", "c", "d"}));
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  auto* selection = memo.selectionModel();
  auto row = [&](int r) { return memo.model()->index(r, 0); };
  // Picked out of order and overlapping, as Ctrl+click and Shift+click can give.
  selection->select(row(4), QItemSelectionModel::Select);
  selection->select(QItemSelection(row(1), row(2)), QItemSelectionModel::Select);
  selection->select(QItemSelection(row(0), row(2)), QItemSelectionModel::Select);
  QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("\na\n\xC3\xA4\nc"));

  QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("\na\n\xC3\xA4\nb\nc\nd"));

  // With the mouse: a click, a Shift+click further down, a Ctrl+click apart.
  const auto at = [&](int r) { return memo.visualRect(row(r)).center(); };
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::NoModifier, at(1));
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(3));
  QTest::mouseClick(memo.viewport(), Qt::LeftButton, Qt::ControlModifier, at(5));
  QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("a\n\xC3\xA4\nb\nd"));
}

// A million lines: loading, scrolling to the end, selecting all and copying stay quick
// enough to finish here at all (the view asks for one line size, not a million).
TEST(Memo, AMillionLinesScrollSelectAndCopy) {
  TMemo memo(nullptr, "Memo1", "Memo1");
  memo.resize(129, 284);
  TStringList list;
  for (int i = 0; i < (1 << 20); ++i) list.Add(std::to_string(i));
  memo.Assign(std::move(list));
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  memo.scrollToBottom();
  QApplication::processEvents();
  EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
  EXPECT_GT(memo.verticalScrollBar()->maximum(), 0);
  // The last whole line in view; below it there may be a part of a line's height left.
  const int last_y = memo.viewport()->height() / memo.RowHeight() * memo.RowHeight() - 1;
  EXPECT_EQ(memo.indexAt(QPoint(5, last_y)).row(), (1 << 20) - 1);
  memo.selectAll();
  const QString text = memo.SelectedText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("0\n1\n2\n")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("\n1048574\n1048575")));
  EXPECT_EQ(text.count(QLatin1Char('\n')), (1 << 20) - 1);
}

// The view sizes every line like one sample line; a long line that is not the last must
// still be shown whole, with the horizontal scroll bar reaching its end.
TEST(Memo, LongLinesAreNotCutOff) {
  TMemo memo(nullptr, "Memo1", "Memo1");
  memo.resize(129, 284);
  memo.Assign(ListOf({"", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", "b"}));
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  QApplication::processEvents();
  const int text_width = memo.fontMetrics().horizontalAdvance(
      QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"));
  EXPECT_GE(memo.visualRect(memo.model()->index(1, 0)).width(), text_width);
  EXPECT_GT(memo.horizontalScrollBar()->maximum(), 0);
}

// The widest line is not always the one with the most bytes: a line of capitals that is
// shorter in bytes than a line of i's still gets its whole width, added or assigned, and
// the horizontal scroll bar reaches its end.
TEST(Memo, TheWidestLineIsShownWholeWhateverItsLength) {
  TMemo memo(nullptr, "Memo2", "Memo2");
  memo.resize(201, 120);
  const QString wide = QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWW: 25");
  const std::string many_bytes = std::string(40, 'i') + ": 41";
  memo.Add(many_bytes);
  memo.Add(wide.toStdString());
  memo.Add("i: 2");
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  const int text_width = memo.fontMetrics().horizontalAdvance(wide);
  ASSERT_GT(text_width, memo.viewport()->width());
  for (int pass = 0; pass < 2; ++pass) {
    QApplication::processEvents();
    EXPECT_GE(memo.visualRect(memo.model()->index(2, 0)).width(), text_width) << pass;
    EXPECT_GT(memo.horizontalScrollBar()->maximum(), 0) << pass;
    memo.Assign(ListOf({"Memo2", many_bytes.c_str(), "WWWWWWWWWWWWWWWWWWWWWWWW: 25", "i: 2"}));
  }
}

// A memo's lines stand the font's height and a pixel apart, as in a text control, whatever
// style draws them: item views on Windows add two pixels to every row, which left the
// lists showing 18 lines where 21 fit.
TEST(Memo, LinesAreAsFarApartInEveryStyle) {
  for (const QString& key : QStyleFactory::keys()) {
    std::unique_ptr<QStyle> style(QStyleFactory::create(key));
    TMemo memo(nullptr, "Memo1", "Memo1");
    memo.setFont(platform::gui::FormFont());
    memo.setStyle(style.get());
    memo.resize(129, 284);
    memo.Assign(ListOf({"", "a", "ab"}));
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    QApplication::processEvents();
    const int line = QFontMetrics(platform::gui::FormFont()).height() + 1;
    EXPECT_EQ(memo.RowHeight(), line) << key.toStdString();
    EXPECT_EQ(memo.visualRect(memo.model()->index(2, 0)).top(), 2 * line) << key.toStdString();
  }
}

// Lines the memo shows without holding them: the n-th line is n in decimal. Lists this
// long come from the largest listings the memory check lets through; holding them for
// real would take gigabytes.
class NumberedLines : public QAbstractListModel {
 public:
  explicit NumberedLines(int rows) : rows_(rows) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return QString::number(index.row());
  }

 private:
  int rows_;
};

// The lines in view, read back from a grab of the memo: each row shows its own line's text
// in full (its ink is as wide as that text's), and the rows follow one another.
void ExpectRowsShown(TMemo& memo, int first_expected, const char* where) {
  const QImage shot = memo.viewport()->grab().toImage();
  const int rows_in_view = memo.viewport()->height() / memo.RowHeight();
  ASSERT_GT(rows_in_view, 5) << where;
  for (int i = 0; i < rows_in_view; ++i) {
    const QModelIndex index = memo.indexAt(QPoint(5, i * memo.RowHeight() + 1));
    ASSERT_TRUE(index.isValid()) << where << ", row " << i;
    const QString expected = QString::number(first_expected + i);
    EXPECT_EQ(index.data().toString(), expected) << where << ", row " << i;
    EXPECT_EQ(gui_test::InkWidth(shot, memo.visualRect(index)),
              gui_test::TextInkWidth(memo.font(), expected))
        << where << ", row " << i;
  }
}

// 2^28 lines (the listing of 28 distinct letters) are 3.7 * 10^9 pixels high: the memo
// scrolls by lines, so it shows them, reaches the last one, and a selection made with
// the keyboard from the first line to the last takes them all.
TEST(Memo, TwoToTheTwentyEighthLinesShowAndScrollToTheirEnd) {
  constexpr int kRows = 1 << 28;
  NumberedLines lines(kRows);
  TMemo memo(nullptr, "Memo1", "Memo1");
  memo.setFont(platform::gui::FormFont());
  memo.setModel(&lines);
  memo.resize(129, 284);
  memo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
  QApplication::processEvents();
  ASSERT_GT(qint64{kRows} * memo.RowHeight(), qint64{INT32_MAX});
  ExpectRowsShown(memo, 0, "top");
  gui_test::SaveScreenshot(memo.grab().toImage(), "memo_2_28_top");

  memo.setFocus();
  memo.setCurrentIndex(lines.index(0, 0));
  QTest::keyClick(&memo, Qt::Key_End, Qt::ShiftModifier);
  QApplication::processEvents();
  EXPECT_EQ(memo.currentIndex().row(), kRows - 1);
  const QScrollBar* bar = memo.verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  const int rows_in_view = memo.viewport()->height() / memo.RowHeight();
  EXPECT_EQ(memo.TopRow(), kRows - rows_in_view);
  const QItemSelection selection = memo.selectionModel()->selection();
  ASSERT_EQ(selection.size(), 1);
  EXPECT_EQ(selection.first().top(), 0);
  EXPECT_EQ(selection.first().bottom(), kRows - 1);

  memo.clearSelection();
  memo.clearFocus();
  QApplication::processEvents();
  ExpectRowsShown(memo, kRows - rows_in_view, "end");
  gui_test::SaveScreenshot(memo.grab().toImage(), "memo_2_28_end");

  // Back to the top by the scroll bar, as a user drags it.
  memo.verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  ExpectRowsShown(memo, 0, "top again");
}

}  // namespace
