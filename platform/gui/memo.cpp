#include "platform/gui/memo.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/gui/qt_text.h"

namespace platform::gui {

namespace {

// With uniform item sizes the view asks for the size of one line only (the last) and
// gives it to all. The widest line gives that size instead, so long lines are neither
// cut off nor elided and the horizontal scroll bar reaches their end. Widths are summed
// from a table of the font's 256 character advances: a pass over the bytes, quick for
// millions of lines, where shaping every line would take seconds. Lines added at the
// end are measured as they come.
class WidestLineDelegate : public QStyledItemDelegate {
 public:
  WidestLineDelegate(const MemoLines& lines, QObject* parent)
      : QStyledItemDelegate(parent), lines_(lines) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (lines_.Count() == 0) return QStyledItemDelegate::sizeHint(option, index);
    return QStyledItemDelegate::sizeHint(option,
                                         index.sibling(static_cast<int>(Widest(option)), 0));
  }

 private:
  std::size_t Widest(const QStyleOptionViewItem& option) const {
    if (option.font != font_ || lines_.Generation() != generation_) {
      font_ = option.font;
      generation_ = lines_.Generation();
      const QFontMetricsF metrics(font_);
      for (int b = 0; b < 256; ++b) {
        advance_[static_cast<std::size_t>(b)] = metrics.horizontalAdvance(
            QChar(static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(b)))));
      }
      measured_ = 0;
      widest_ = 0;
      widest_width_ = -1;
    }
    for (; measured_ < lines_.Count(); ++measured_) {
      double width = 0;
      for (char c : lines_.Line(measured_)) width += advance_[static_cast<unsigned char>(c)];
      if (width > widest_width_) {
        widest_width_ = width;
        widest_ = measured_;
      }
    }
    return widest_;
  }

  const MemoLines& lines_;
  mutable QFont font_;
  mutable std::uint64_t generation_ = ~std::uint64_t{0};
  mutable std::array<double, 256> advance_{};
  mutable std::size_t measured_ = 0;
  mutable std::size_t widest_ = 0;
  mutable double widest_width_ = -1;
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
  ++generation_;
  End();
}

void MemoLines::Add(std::string_view line) {
  const int row = static_cast<int>(Count());
  if (!updating_) beginInsertRows(QModelIndex(), row, row);
  lines_.Add(line);
  if (!updating_) endInsertRows();
}

void MemoLines::Assign(const TStringList& list) { Assign(TStringList(list)); }

void MemoLines::Assign(TStringList&& list) {
  Begin();
  lines_ = std::move(list);
  list.Clear();
  ++generation_;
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
  setItemDelegate(new WidestLineDelegate(lines_, this));
  setUniformItemSizes(true);
  setTextElideMode(Qt::ElideNone);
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
