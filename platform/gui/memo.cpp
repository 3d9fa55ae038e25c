#include "platform/gui/memo.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gui/qt_text.h"

namespace platform::gui {

namespace {

// With uniform item sizes the view asks for the size of one line only (the last) and
// gives it to all. The longest line gives that size instead, so long lines are not cut
// off and the horizontal scroll bar reaches their end.
class LongestLineDelegate : public QStyledItemDelegate {
 public:
  LongestLineDelegate(const MemoLines& lines, QObject* parent)
      : QStyledItemDelegate(parent), lines_(lines) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (lines_.Count() == 0) return QStyledItemDelegate::sizeHint(option, index);
    const auto longest = static_cast<int>(lines_.LongestLine());
    return QStyledItemDelegate::sizeHint(option, index.sibling(longest, 0));
  }

 private:
  const MemoLines& lines_;
};

}  // namespace

int MemoLines::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(std::min<std::size_t>(Count(), INT32_MAX));
}

QVariant MemoLines::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || static_cast<std::size_t>(index.row()) >= Count()) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    return FromCp1252(Line(static_cast<std::size_t>(index.row())));
  }
  return {};
}

void MemoLines::Begin() {
  if (!updating_) beginResetModel();
}

void MemoLines::End() {
  if (!updating_) endResetModel();
}

void MemoLines::Clear() {
  Begin();
  lines_.Clear();
  longest_ = 0;
  End();
}

void MemoLines::Add(std::string_view line) {
  const int row = static_cast<int>(Count());
  if (!updating_) beginInsertRows(QModelIndex(), row, row);
  lines_.Add(line);
  if (line.size() > Line(longest_).size()) longest_ = Count() - 1;
  if (!updating_) endInsertRows();
}

void MemoLines::Assign(const TStringList& list) { Assign(TStringList(list)); }

void MemoLines::Assign(TStringList&& list) {
  Begin();
  lines_ = std::move(list);
  list.Clear();
  longest_ = 0;
  for (std::size_t i = 1; i < lines_.Count(); ++i) {
    if (lines_[i].size() > lines_[longest_].size()) longest_ = i;
  }
  End();
}

void MemoLines::SetUpdating(bool on) {
  if (on == updating_) return;
  // The whole update is one model reset, so the view redraws once at its end.
  if (on) {
    beginResetModel();
    updating_ = true;
  } else {
    updating_ = false;
    endResetModel();
  }
}

TMemo::TMemo(QWidget* parent, const char* name, std::string_view first_line) : QListView(parent) {
  setObjectName(QString::fromLatin1(name));
  setModel(&lines_);
  setItemDelegate(new LongestLineDelegate(lines_, this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lines_.Add(first_line);
}

void TMemo::Clear() { lines_.Clear(); }
void TMemo::Add(std::string_view line) { lines_.Add(line); }
void TMemo::Assign(const TStringList& list) { lines_.Assign(list); }
void TMemo::Assign(TStringList&& list) { lines_.Assign(std::move(list)); }
void TMemo::BeginUpdate() { lines_.SetUpdating(true); }
void TMemo::EndUpdate() { lines_.SetUpdating(false); }

QString TMemo::SelectedText() const {
  // Ranges, not single rows: after Ctrl+A on millions of lines the selection is one
  // range, and listing its rows one by one would take seconds and much memory.
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    ranges.emplace_back(range.top(), range.bottom());
  }
  std::sort(ranges.begin(), ranges.end());
  QString text;
  int next = 0;  // rows before this one are taken already (ranges may overlap)
  bool first = true;
  for (auto [top, bottom] : ranges) {
    for (int row = std::max(top, next); row <= bottom; ++row) {
      if (!first) text += QLatin1Char('\n');
      first = false;
      text += FromCp1252(Line(static_cast<std::size_t>(row)));
    }
    next = std::max(next, bottom + 1);
  }
  return text;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    QApplication::clipboard()->setText(SelectedText());
    return;
  }
  QListView::keyPressEvent(event);
}

}  // namespace platform::gui
