#pragma once
// A read-only one-line field for results of any length, such as an exact count of
// millions of digits. A line edit lays its whole text out again on every change and
// selection (about 0.2 µs a character, over a second for three million digits); this
// field measures and draws only the characters in view, so setting, scrolling, selecting
// and copying take the same time for any length.

#include <QString>
#include <QWidget>
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace platform::gui {

/// Borderless, in the face colour; assistive technology reads it as read-only text. Its text can be
/// selected with the mouse (a double click selects all), the arrow keys, Home and End with Shift,
/// and Ctrl+A, and copied with Ctrl+C or the context menu. Texts are Windows-1252.
class TResultField : public QWidget {
 public:
  TResultField(QWidget* parent, const char* name, std::string_view text);

  std::string Text() const;
  void SetText(std::string_view text);
  const QString& text() const { return text_; }
  /// Shows `text` from its start, with nothing selected.
  void setText(const QString& text);
  bool isReadOnly() const { return true; }
  bool hasFrame() const { return false; }

  qsizetype cursorPosition() const { return cursor_; }
  /// Moves the cursor, keeping the anchor of the selection when `select` is set.
  void setCursorPosition(qsizetype position, bool select = false);
  void selectAll();
  bool hasSelectedText() const { return anchor_ != cursor_; }
  qsizetype SelectionStart() const { return std::min(anchor_, cursor_); }
  QString selectedText() const;
  /// Puts the selected text on the clipboard; nothing when no text is selected.
  void copy() const;
  /// The index of the first character in view.
  qsizetype FirstVisible() const { return first_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  static constexpr int kMargin = 2;
  qreal Advance(qsizetype index) const;
  int TextWidth() const { return width() - 2 * kMargin; }
  /// The character index nearest to the client x coordinate.
  qsizetype IndexAt(int x) const;
  void ScrollToCursor();
  /// After the cursor or the selection moved: scrolls, repaints and tells assistive
  /// technology.
  void Changed();
  void MeasureFont();

  QString text_;
  qsizetype first_ = 0;
  qsizetype cursor_ = 0;
  qsizetype anchor_ = 0;
  // Advances of the characters below U+0100; others are asked of the font.
  std::array<qreal, 256> advances_{};
};

}  // namespace platform::gui
