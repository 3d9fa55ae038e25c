#include "platform/gui/string_grid.h"

#include <QHeaderView>

#include "platform/gui/qt_text.h"

namespace platform::gui {

TStringGrid::TStringGrid(QWidget* parent, const char* name, int col_count, int row_count,
                         int default_col_width, int default_row_height)
    : QTableWidget(0, col_count - 1, parent), col_count_(col_count) {
  setObjectName(QString::fromLatin1(name));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTabKeyNavigation(false);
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
    verticalHeaderItem(row - 1)->setText(shown);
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
