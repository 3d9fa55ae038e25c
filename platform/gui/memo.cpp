#include "platform/gui/memo.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <algorithm>

#include "platform/gui/qt_text.h"

namespace platform::gui {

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

void MemoLines::Clear() {
  if (!updating_) beginResetModel();
  bytes_.clear();
  offsets_.assign(1, 0);
  if (!updating_) endResetModel();
}

void MemoLines::Add(std::string_view line) {
  const int row = static_cast<int>(Count());
  if (!updating_) beginInsertRows(QModelIndex(), row, row);
  bytes_.append(line);
  offsets_.push_back(bytes_.size());
  if (!updating_) endInsertRows();
}

void MemoLines::Assign(const TStringList& list) {
  if (!updating_) beginResetModel();
  std::size_t total = 0;
  for (std::size_t i = 0; i < list.Count(); ++i) total += list[i].size();
  bytes_.clear();
  bytes_.reserve(total);
  offsets_.clear();
  offsets_.reserve(list.Count() + 1);
  offsets_.push_back(0);
  for (std::size_t i = 0; i < list.Count(); ++i) {
    bytes_.append(list[i]);
    offsets_.push_back(bytes_.size());
  }
  if (!updating_) endResetModel();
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
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lines_.Add(first_line);
}

void TMemo::Clear() { lines_.Clear(); }
void TMemo::Add(std::string_view line) { lines_.Add(line); }
void TMemo::Assign(const TStringList& list) { lines_.Assign(list); }
void TMemo::BeginUpdate() { lines_.SetUpdating(true); }
void TMemo::EndUpdate() { lines_.SetUpdating(false); }

QString TMemo::SelectedText() const {
  QModelIndexList rows = selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QString text;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    text += FromCp1252(Line(static_cast<std::size_t>(rows[i].row())));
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
