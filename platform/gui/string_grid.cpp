#include "platform/gui/string_grid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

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
      QToolTip::showText(event->globalPos(), text, view, option.rect);
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 private:
  static QRect TextArea(const QRect& cell) { return cell.adjusted(2, 0, 0, 0); }
};

}  // namespace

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
    // The fixed column is as narrow as it was set; a longer word shows whole as a tip.
    verticalHeaderItem(row - 1)->setText(shown);
    verticalHeaderItem(row - 1)->setToolTip(shown);
  } else {
    QTableWidgetItem* cell = item(row - 1, col - 1);
    if (cell == nullptr) {
      cell = new QTableWidgetItem();
      setItem(row - 1, col - 1, cell);
    }
    cell->setText(shown);
  }
}

void TStringGrid::SetColWidth(int col, int width) {
  if (col == 0) {
    verticalHeader()->setFixedWidth(width);
  } else if (col < col_count_) {
    horizontalHeader()->resizeSection(col - 1, width);
  }
}

int TStringGrid::ColWidth(int col) const {
  if (col == 0) return verticalHeader()->width();
  return horizontalHeader()->sectionSize(col - 1);
}

}  // namespace platform::gui
