#include "platform/gui/memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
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
    if (lines_.Count() == 0 || index.model() != &lines_) {
      return QStyledItemDelegate::sizeHint(option, index);
    }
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

namespace {

// Rows farther from the view than this many pixels are placed at this distance instead:
// their true distance may pass what an int holds. Room is left for the arithmetic that
// the item view does on such a rectangle (centres, a few rows' height).
constexpr qint64 kFar = qint64{1} << 29;

qint64 FloorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

TMemo::TMemo(QWidget* parent, const char* name, std::string_view first_line) : QListView(parent) {
  setObjectName(QString::fromLatin1(name));
  setModel(&lines_);
  setItemDelegate(new WidestLineDelegate(lines_, this));
  setTextElideMode(Qt::ElideNone);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lines_.Add(first_line);
}

void TMemo::Clear() { lines_.Clear(); }
void TMemo::Add(std::string_view line) { lines_.Add(line); }
void TMemo::Assign(const TStringList& list) { lines_.Assign(list); }
void TMemo::Assign(TStringList&& list) { lines_.Assign(std::move(list)); }
void TMemo::BeginUpdate() { lines_.SetUpdating(true); }
void TMemo::EndUpdate() { lines_.SetUpdating(false); }

int TMemo::Rows() const { return model() != nullptr ? model()->rowCount(rootIndex()) : 0; }

int TMemo::TopRow() const { return verticalScrollBar()->value(); }

int TMemo::VisibleRows() const { return std::max(1, viewport()->height() / row_height_); }

qint64 TMemo::RowAtY(qint64 y) const { return TopRow() + FloorDiv(y, row_height_); }

void TMemo::Measure() {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  QSize size(0, 0);
  if (Rows() > 0) {
    size = itemDelegate()->sizeHint(option, model()->index(0, 0, rootIndex()));
  }
  // Lines stand the font's height and one pixel apart, as in a text control, under every
  // style: the 13 pixels of the layout's font. The styles' item rows differ (Windows' own
  // adds two pixels to each), and a list of the same size would show fewer lines there.
  row_height_ = option.fontMetrics.height() + 1;
  content_width_ = size.width();
}

QRect TMemo::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()) return {};
  qint64 y = (qint64{index.row()} - TopRow()) * row_height_;
  if (y < -kFar) {
    far_above_row_ = index.row();
    y = -kFar - 2 * qint64{row_height_};
  } else if (y > kFar) {
    far_below_row_ = index.row();
    y = kFar + row_height_;
  }
  return {-horizontalOffset(), static_cast<int>(y), std::max(content_width_, viewport()->width()),
          row_height_};
}

QModelIndex TMemo::indexAt(const QPoint& point) const {
  const qint64 row = RowAtY(point.y());
  if (row < 0 || row >= Rows()) return {};
  return model()->index(static_cast<int>(row), 0, rootIndex());
}

void TMemo::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid()) return;
  const int row = index.row();
  const int visible = VisibleRows();
  int top = TopRow();
  switch (hint) {
    case EnsureVisible:
      if (row < top) {
        top = row;
      } else if (row >= top + visible) {
        top = row - visible + 1;
      }
      break;
    case PositionAtTop:
      top = row;
      break;
    case PositionAtBottom:
      top = row - visible + 1;
      break;
    case PositionAtCenter:
      top = row - visible / 2;
      break;
  }
  verticalScrollBar()->setValue(top);
}

void TMemo::reset() {
  QAbstractItemView::reset();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

QModelIndex TMemo::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = Rows();
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  qint64 row = current.isValid() ? current.row() : -1;
  switch (action) {
    case MoveUp:
    case MovePrevious:
      row = std::max<qint64>(row - 1, 0);
      break;
    case MoveDown:
    case MoveNext:
      ++row;
      break;
    case MovePageUp:
      row = std::max<qint64>(row - VisibleRows(), 0);
      break;
    case MovePageDown:
      row += VisibleRows();
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
    case MoveLeft:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return current;
    case MoveRight:
      horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return current;
  }
  return model()->index(static_cast<int>(std::min<qint64>(row, rows - 1)), 0, rootIndex());
}

int TMemo::horizontalOffset() const { return horizontalScrollBar()->value(); }

int TMemo::verticalOffset() const {
  // The item view only ever subtracts one offset from another (where a drag started and
  // where it is now): modulo 2^32 the difference is right for any list.
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(TopRow()) *
                                                     static_cast<std::uint64_t>(row_height_)));
}

bool TMemo::isIndexHidden(const QModelIndex&) const { return false; }

void TMemo::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  const int rows = Rows();
  if (rows == 0) return;
  const auto row_at = [&](int y) {
    if (y < -kFar) return qint64{far_above_row_};
    if (y > kFar) return qint64{far_below_row_};
    return std::clamp<qint64>(RowAtY(y), 0, rows - 1);
  };
  const QRect r = rect.normalized();
  const auto first = static_cast<int>(row_at(r.top()));
  const auto last = static_cast<int>(row_at(r.bottom()));
  selectionModel()->select(QItemSelection(model()->index(std::min(first, last), 0, rootIndex()),
                                          model()->index(std::max(first, last), 0, rootIndex())),
                           command);
}

QRegion TMemo::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int top = TopRow();
  const int bottom = top + VisibleRows();  // the partly shown line below included
  for (const QItemSelectionRange& range : selection) {
    if (range.parent() != rootIndex()) continue;
    const int first = std::max(range.top(), top);
    const int last = std::min(range.bottom(), bottom);
    if (first > last) continue;
    const QRect from = visualRect(model()->index(first, 0, rootIndex()));
    const QRect to = visualRect(model()->index(last, 0, rootIndex()));
    region += from.united(to);
  }
  return region;
}

void TMemo::updateGeometries() {
  QAbstractItemView::updateGeometries();
  Measure();
  const int visible = VisibleRows();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(1);
  vertical->setPageStep(visible);
  vertical->setRange(0, std::max(0, Rows() - visible));
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
  horizontal->setPageStep(viewport()->width());
  horizontal->setRange(0, std::max(0, content_width_ - viewport()->width()));
}

void TMemo::scrollContentsBy(int dx, int dy) {
  // A vertical step is a step in lines; the lines are drawn anew.
  if (dy != 0) {
    viewport()->update();
  } else {
    viewport()->scroll(dx, 0);
  }
}

void TMemo::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  updateGeometries();
  viewport()->update();
}

// What the list view does in the handlers below is for its own layout, which is never
// made here; the item view's part is kept.

void TMemo::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void TMemo::dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                        const QList<int>& roles) {
  QAbstractItemView::dataChanged(top_left, bottom_right, roles);
}

void TMemo::doItemsLayout() { QAbstractItemView::doItemsLayout(); }

void TMemo::resizeEvent(QResizeEvent* event) { QAbstractItemView::resizeEvent(event); }

void TMemo::mouseMoveEvent(QMouseEvent* event) { QAbstractItemView::mouseMoveEvent(event); }

void TMemo::mouseReleaseEvent(QMouseEvent* event) { QAbstractItemView::mouseReleaseEvent(event); }

void TMemo::wheelEvent(QWheelEvent* event) { QAbstractItemView::wheelEvent(event); }

QSize TMemo::viewportSizeHint() const { return QAbstractItemView::viewportSizeHint(); }

void TMemo::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QAbstractItemView::selectionChanged(selected, deselected);
  // The first line of each change, as the list view tells it, found from the ranges:
  // listing the lines of a selection of millions would take seconds.
  if (!QAccessible::isActive()) return;
  if (!selected.isEmpty()) {
    QAccessibleEvent event(this, QAccessible::SelectionAdd);
    event.setChild(selected.first().top());
    QAccessible::updateAccessibility(&event);
  }
  if (!deselected.isEmpty()) {
    QAccessibleEvent event(this, QAccessible::SelectionRemove);
    event.setChild(deselected.first().top());
    QAccessible::updateAccessibility(&event);
  }
}

void TMemo::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);
  if (QAccessible::isActive() && current.isValid() && hasFocus()) {
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(current.row());
    QAccessible::updateAccessibility(&event);
  }
}

void TMemo::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const int rows = Rows();
  const int top = TopRow();
  const int last = static_cast<int>(std::min<qint64>(rows - 1, qint64{top} + VisibleRows()));
  const QModelIndex current = currentIndex();
  for (int row = top; row <= last; ++row) {
    const QModelIndex index = model()->index(row, 0, rootIndex());
    QStyleOptionViewItem item = option;
    item.rect = visualRect(index);
    if (selectionModel()->isSelected(index)) item.state |= QStyle::State_Selected;
    if (index == current && hasFocus()) item.state |= QStyle::State_HasFocus;
    itemDelegate()->paint(&painter, item, index);
  }
}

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

void TMemo::CopySelection() const { QApplication::clipboard()->setText(SelectedText()); }

void TMemo::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
    return;
  }
  QAbstractItemView::keyPressEvent(event);
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("Copy"), [this] { CopySelection(); });
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(selectionModel()->hasSelection());
  QAction* select_all = menu.addAction(QStringLiteral("Select All"), [this] { selectAll(); });
  select_all->setShortcut(QKeySequence::SelectAll);
  menu.exec(event->globalPos());
}

}  // namespace platform::gui
