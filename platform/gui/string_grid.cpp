#include "platform/gui/string_grid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <set>

#include "platform/gui/qt_text.h"

namespace platform::gui {

namespace {

// Cells draw their text 2 pixels from the left, as grids on the desktop do, instead of
// the item views' 3 on each side: four digits fit a 30-pixel column. A text that is
// still too wide ends in "…" and shows whole as the cell's tool tip.
class GridCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* view = opt.widget;
    QStyle* style = view != nullptr ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, view);
    const QRect area = TextArea(opt.rect);
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                         : QPalette::Text));
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      opt.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
    painter->restore();
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (option.fontMetrics.horizontalAdvance(text) > TextArea(option.rect).width()) {
      QToolTip::showText(event->globalPos(), TipText(text), view, option.rect);
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 private:
  static QRect TextArea(const QRect& cell) { return cell.adjusted(2, 0, 0, 0); }
};

}  // namespace

QString TipText(const QString& text) {
  if (text.size() <= kMaxTipLength) return text;
  qsizetype cut = kMaxTipLength - 1;
  if (text[cut].isLowSurrogate()) --cut;  // a character is never split
  return text.left(cut) + QChar(0x2026);
}

TStringGrid::TStringGrid(QWidget* parent, const char* name, int col_count, int row_count,
                         int default_col_width, int default_row_height)
    : QTableWidget(0, col_count - 1, parent), col_count_(col_count) {
  setObjectName(QString::fromLatin1(name));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);
  setItemDelegate(new GridCellDelegate(this));
  QHeaderView* top = horizontalHeader();
  QHeaderView* side = verticalHeader();
  for (QHeaderView* header : {top, side}) {
    header->setMinimumSectionSize(1);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
  }
  top->setDefaultSectionSize(default_col_width);
  top->setFixedHeight(default_row_height + 1);
  side->setDefaultSectionSize(default_row_height);
  side->setFixedWidth(default_col_width);
  for (int c = 1; c < col_count; ++c) {
    setHorizontalHeaderItem(c - 1, new QTableWidgetItem(QStringLiteral("")));
  }
  SetRowCount(row_count);
}

void TStringGrid::SetRowCount(int rows) {
  const int old_rows = RowCount();
  setRowCount(rows - 1);
  for (int r = old_rows; r < rows; ++r) {
    // An item with an empty text, not none: the view would show the row number.
    if (r >= 1) setVerticalHeaderItem(r - 1, new QTableWidgetItem(QStringLiteral("")));
  }
  // Rows that are gone lose their cells.
  for (auto it = cells_.begin(); it != cells_.end();) {
    it = it->first.second >= rows ? cells_.erase(it) : std::next(it);
  }
}

std::string TStringGrid::Cell(int col, int row) const {
  auto it = cells_.find({col, row});
  return it == cells_.end() ? std::string() : it->second;
}

void TStringGrid::SetCell(int col, int row, std::string_view text) {
  if (col < 0 || row < 0 || row >= RowCount()) return;
  cells_[{col, row}] = std::string(text);
  if (col >= col_count_) return;
  const QString shown = FromCp1252(text);
  if (row == 0 && col == 0) return;  // the corner shows nothing
  if (row == 0) {
    horizontalHeaderItem(col - 1)->setText(shown);
  } else if (col == 0) {
    ShowRowName(row);
  } else {
    QTableWidgetItem* cell = item(row - 1, col - 1);
    if (cell == nullptr) {
      cell = new QTableWidgetItem();
      setItem(row - 1, col - 1, cell);
    }
    cell->setText(shown);
  }
}

void TStringGrid::ShowRowName(int row) {
  QTableWidgetItem* header = verticalHeaderItem(row - 1);
  if (header == nullptr) return;
  // The header draws its text cut off at the edge; it is elided here instead, as a cell
  // is, and a word that does not fit shows (up to the tip's length) as a tip.
  const QString word = FromCp1252(Cell(0, row));
  const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, verticalHeader());
  const int room = std::max(0, verticalHeader()->width() - 2 * margin);
  const QFontMetrics metrics(verticalHeader()->font());
  const QString shown = metrics.elidedText(word, Qt::ElideRight, room);
  header->setText(shown);
  header->setToolTip(shown == word ? QString() : TipText(word));
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col == 0) {
    verticalHeader()->setFixedWidth(width);
    for (int row = 1; row < RowCount(); ++row) ShowRowName(row);
  } else if (col < col_count_) {
    horizontalHeader()->resizeSection(col - 1, width);
  }
}

int TStringGrid::ColWidth(int col) const {
  if (col == 0) return verticalHeader()->width();
  return horizontalHeader()->sectionSize(col - 1);
}

QString TStringGrid::SelectedText() const {
  std::set<int> rows;
  std::set<int> cols;
  std::set<std::pair<int, int>> selected;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
    rows.insert(index.row());
    cols.insert(index.column());
    selected.insert({index.row(), index.column()});
  }
  QString text;
  for (int row : rows) {
    bool first = true;
    for (int col : cols) {
      if (!first) text += QLatin1Char('\t');
      first = false;
      // Cells are 1-based in the grid's own numbering, after the fixed row and column.
      if (selected.count({row, col}) != 0) text += FromCp1252(Cell(col + 1, row + 1));
    }
    text += QLatin1Char('\n');
  }
  return text;
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    QApplication::clipboard()->setText(SelectedText());
    return;
  }
  QTableWidget::keyPressEvent(event);
}

void TStringGrid::changeEvent(QEvent* event) {
  QTableWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    for (int row = 1; row < RowCount(); ++row) ShowRowName(row);
  }
}

}  // namespace platform::gui
