#pragma once
// A string grid with one fixed row and one fixed column. The fixed row is the table's
// column header and the fixed column its row header, so both stay in place while the
// cells scroll. Cells beyond the visible columns keep their text but are not shown. A
// text too wide for its cell, the fixed column's words included, ends in "…" and shows
// as a tip, itself cut to kMaxTipLength characters. Ctrl+C copies the selected cells as
// tab-separated lines.

#include <QString>
#include <QTableWidget>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace platform::gui {

/// The most characters a tip shows; a longer text is cut and ends in "…". A tip is one
/// line, and a word of 100,000 letters would make it tens of thousands of pixels wide.
inline constexpr int kMaxTipLength = 200;
/// `text` as a tip shows it.
QString TipText(const QString& text);

class TStringGrid : public QTableWidget {
 public:
  TStringGrid(QWidget* parent, const char* name, int col_count, int row_count,
              int default_col_width, int default_row_height);

  int ColCount() const { return col_count_; }
  int RowCount() const { return rowCount() + 1; }
  void SetRowCount(int rows);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  /// The text of cell (col, row); empty where nothing was written.
  std::string Cell(int col, int row) const;
  /// Sets the text of cell (col, row). A column at or beyond ColCount() keeps the text
  /// without showing it; the column count does not grow.
  void SetCell(int col, int row, std::string_view text);
  void SetColWidth(int col, int width);
  int ColWidth(int col) const;
  /// The selected cells, a line per row and a tab between columns, over the rows and
  /// columns that hold a selected cell (a cell between them that is not selected is
  /// empty). The fixed row and column are headers, not cells, and are not copied.
  QString SelectedText() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  /// Shows the word of a data row in the fixed column, elided to its width.
  void ShowRowName(int row);
  int col_count_;
  int tag_ = 0;
  std::map<std::pair<int, int>, std::string> cells_;
};

}  // namespace platform::gui
