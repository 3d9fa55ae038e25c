#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/gui/memo.h"
#include "platform/gui/qt_text.h"

// The memo's lines as a list model over one string list: one buffer with offsets, so
// that millions of lines load in a fraction of a second.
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
}  // namespace platform::gui
