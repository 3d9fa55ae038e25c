#pragma once
// A multi-line text control for many lines: a view over one byte buffer with line
// offsets, so a million lines load in a fraction of a second and stay cheap to scroll.
// Lines can be selected (click, Shift, Ctrl, Ctrl+A) and copied with Ctrl+C or the
// context menu.

#include <QAbstractListModel>
#include <QListView>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/string_list.h"

namespace platform::gui {

/// The lines of a TMemo as a list model; one row per line.
class MemoLines : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  std::size_t Count() const { return lines_.Count(); }
  std::string_view Line(std::size_t i) const { return lines_[i]; }
  /// Changes whenever lines are replaced or removed (not when one is added at the end).
  std::uint64_t Generation() const { return generation_; }
  void Clear();
  void Add(std::string_view line);
  void Assign(const TStringList& list);
  void Assign(TStringList&& list);
  void SetUpdating(bool on);

 private:
  void Begin();
  void End();

  TStringList lines_;
  std::uint64_t generation_ = 0;
  bool updating_ = false;
};

/// The view scrolls by lines, not pixels: every line has the same height, and the
/// vertical scroll bar counts lines, so that a list of hundreds of millions of lines,
/// whose height in pixels no int holds, still shows and reaches its last line. It is a
/// list view to the outside (assistive technology reads it as a list of its lines), but
/// lays out, paints and selects on its own: the list view's layout keeps a pixel position
/// per line in an int, which fails past 2^31 pixels. It shows any list model (tests give
/// it large synthetic ones); its own lines are a MemoLines.
class TMemo : public QListView {
 public:
  TMemo(QWidget* parent, const char* name, std::string_view first_line);

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;
  /// A new list starts at its top.
  void reset() override;
  /// The first line in view.
  int TopRow() const;
  /// The height of every line, in pixels.
  int RowHeight() const { return row_height_; }

  void Clear();
  /// Adds one line at the end.
  void Add(std::string_view line);
  /// Replaces all lines by the entries of `list`.
  void Assign(const TStringList& list);
  /// The same, taking over the list's storage instead of copying it (`list` is left
  /// empty), for lists of millions of lines.
  void Assign(TStringList&& list);
  std::size_t Count() const { return lines_.Count(); }
  std::string_view Line(std::size_t index) const { return lines_.Line(index); }
  /// Between BeginUpdate and EndUpdate the view redraws nothing; EndUpdate shows the
  /// lines as they are then, once.
  void BeginUpdate();
  void EndUpdate();

  /// The selected lines, in order, joined by line feeds (UTF-16, as copied).
  QString SelectedText() const;
  /// Puts the selected lines on the clipboard.
  void CopySelection() const;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                   const QList<int>& roles) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void doItemsLayout() override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  QSize viewportSizeHint() const override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  int Rows() const;
  /// Lines that fit the viewport whole (at least 1).
  int VisibleRows() const;
  /// The line at a viewport y coordinate, in 64 bits; may lie outside the list.
  qint64 RowAtY(qint64 y) const;
  /// Takes the lines' height and the widest line's width from the delegate.
  void Measure();

  MemoLines lines_;
  int row_height_ = 1;
  int content_width_ = 0;
  // Rows that visualRect placed at a far edge because their distance in pixels passes
  // what an int holds; setSelection maps the far edges back to them.
  mutable int far_above_row_ = 0;
  mutable int far_below_row_ = 0;
};

}  // namespace platform::gui
