#pragma once
// A multi-line text control for many lines: a list view over one byte buffer with line
// offsets, so a million lines load in a fraction of a second and stay cheap to scroll.
// Lines can be selected (click, Shift, Ctrl, Ctrl+A) and copied with Ctrl+C.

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

class TMemo : public QListView {
 public:
  TMemo(QWidget* parent, const char* name, std::string_view first_line);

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

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  MemoLines lines_;
};

}  // namespace platform::gui
