#include "platform/gui/result_field.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "platform/gui/qt_text.h"

namespace platform::gui {

namespace {

// What assistive technology reads of the field, as of a read-only line edit: its text as
// the value, and the text interface for reading it in parts, the cursor and the selection.
class ResultFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ResultFieldAccessible(TResultField* field)
      : QAccessibleWidget(field, QAccessible::EditableText) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.selectableText = true;
    return state;
  }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Value ? Field()->text() : QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    // The cast comes before the conversion to void*, because the text interface is the second base
    // and its address differs from that of the object.
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !Field()->hasSelectedText()) return;
    *start = static_cast<int>(Field()->SelectionStart());
    *end = *start + static_cast<int>(Field()->selectedText().size());
  }
  int selectionCount() const override { return Field()->hasSelectedText() ? 1 : 0; }
  // The field holds one selection at most, so adding one replaces the current one.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  // Moving the cursor to where it already is, without selecting, pulls the anchor to it and so
  // drops the selection.
  void removeSelection(int) override { Field()->setCursorPosition(Field()->cursorPosition()); }
  void setSelection(int, int start, int end) override {
    // The first call sets cursor and anchor to start, the second moves the cursor alone. For 2 and
    // 5 the anchor stays at 2 and characters 2 to 4 are selected.
    Field()->setCursorPosition(start);
    Field()->setCursorPosition(end, true);
  }
  int cursorPosition() const override { return static_cast<int>(Field()->cursorPosition()); }
  void setCursorPosition(int position) override { Field()->setCursorPosition(position); }
  QString text(int start, int end) const override {
    return Field()->text().mid(start, std::max(0, end - start));
  }
  int characterCount() const override { return static_cast<int>(Field()->text().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int start, int) override { Field()->setCursorPosition(start); }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  TResultField* Field() const { return static_cast<TResultField*>(widget()); }
};

QAccessibleInterface* ResultFieldAccessibleFactory(const QString&, QObject* object) {
  // Qt asks the factory about objects of other classes too; null leaves those to other factories.
  if (auto* field = dynamic_cast<TResultField*>(object)) return new ResultFieldAccessible(field);
  return nullptr;
}

}  // namespace

TResultField::TResultField(QWidget* parent, const char* name, std::string_view text)
    : QWidget(parent) {
  // The static's initialiser runs once per process, so later fields do not install the factory
  // again.
  static const bool factory_installed = [] {
    QAccessible::installFactory(ResultFieldAccessibleFactory);
    return true;
  }();
  static_cast<void>(factory_installed);
  setObjectName(QString::fromLatin1(name));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::IBeamCursor);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  QPalette p = palette();
  // paintEvent fills the background with Base, so this is what gives the field the face colour.
  p.setColor(QPalette::Base, p.color(QPalette::Window));
  setPalette(p);
  MeasureFont();
  SetText(text);
}

// Throws if setText was given a character outside Windows-1252, since text_ can hold any Unicode
// text.
std::string TResultField::Text() const { return ToCp1252(text_); }
void TResultField::SetText(std::string_view text) { setText(FromCp1252(text)); }

namespace {

// How much of a new text assistive technology is told: all of it up to this many
// characters, else its first ones. The Linux bridge sends the old and the new text over
// the bus to every listening client, and a count of 2·10^8 digits would be 400 MB there.
// A client reads the whole text through the text interface, in pieces.
constexpr qsizetype kToldLength = 200;

QString Told(const QString& text) {
  if (text.size() <= kToldLength) return text;
  qsizetype cut = kToldLength;
  if (text[cut - 1].isHighSurrogate()) --cut;  // a character is never split
  return text.left(cut);
}

}  // namespace

void TResultField::setText(const QString& text) {
  const QString old = QAccessible::isActive() ? Told(text_) : QString();
  text_ = text;
  first_ = cursor_ = anchor_ = 0;
  update();
  // As a read-only line edit tells it: a text change. A value change would not do: the
  // Linux bridge drops it for a text (with a warning), and Windows' bridge speaks its text
  // as a notification, so a count of millions of digits would be read out for hours.
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent event(this, 0, old, Told(text_));
    event.setCursorPosition(0);
    QAccessible::updateAccessibility(&event);
  }
}

void TResultField::Changed() {
  ScrollToCursor();
  update();
  if (QAccessible::isActive()) {
    QAccessibleTextSelectionEvent event(this, static_cast<int>(SelectionStart()),
                                        static_cast<int>(std::max(anchor_, cursor_)));
    event.setCursorPosition(static_cast<int>(cursor_));
    QAccessible::updateAccessibility(&event);
  }
}

void TResultField::setCursorPosition(qsizetype position, bool select) {
  // Callers pass positions such as cursor_ - 1 unchecked and rely on this clamp. The text's size
  // is itself valid: the cursor then stands after the last character.
  cursor_ = std::clamp<qsizetype>(position, 0, text_.size());
  if (!select) anchor_ = cursor_;
  Changed();
}

void TResultField::selectAll() {
  anchor_ = 0;
  cursor_ = text_.size();
  Changed();
}

QString TResultField::selectedText() const {
  return text_.mid(SelectionStart(), std::max(anchor_, cursor_) - SelectionStart());
}

void TResultField::copy() const {
  if (hasSelectedText()) QApplication::clipboard()->setText(selectedText());
}

QSize TResultField::sizeHint() const {
  // The width depends on the font alone, not the text: an average character of 7 pixels gives 7 *
  // 20 + 4 = 144.
  return {fontMetrics().averageCharWidth() * 20 + 2 * kMargin, fontMetrics().height()};
}

void TResultField::MeasureFont() {
  // The characters are drawn one run at a time without kerning, so that a run's width is
  // the sum of its characters' advances wherever it starts.
  QFont unkerned = font();
  unkerned.setKerning(false);
  const QFontMetricsF metrics(unkerned);
  for (int c = 0; c < 256; ++c) {
    advances_[static_cast<std::size_t>(c)] = metrics.horizontalAdvance(QChar(c));
  }
}

// Characters below U+0100 come from the table. Others, such as the euro sign at U+20AC, build the
// font metrics on each call, with kerning off as in the table and in painting.
qreal TResultField::Advance(qsizetype index) const {
  const QChar c = text_[index];
  if (c.unicode() < 256) return advances_[c.unicode()];
  QFont unkerned = font();
  unkerned.setKerning(false);
  return QFontMetricsF(unkerned).horizontalAdvance(c);
}

qsizetype TResultField::IndexAt(int x) const {
  qreal left = kMargin;
  qsizetype i = first_;
  while (i < text_.size()) {
    const qreal advance = Advance(i);
    // A click on a character's left half gives its index, on the right half the next one. With
    // first_ at 0 and an advance of 8, the first character starts at 2, so x = 5 gives 0 and x = 6
    // gives 1.
    if (x < left + advance / 2) break;
    left += advance;
    ++i;
    if (left > width()) break;
  }
  return i;
}

void TResultField::ScrollToCursor() {
  first_ = std::min(first_, text_.size());
  if (cursor_ < first_) {
    first_ = cursor_;
    return;
  }
  // Only the characters up to the right edge are measured, however far the cursor went.
  qreal width_to_cursor = 0;
  for (qsizetype i = first_; i < cursor_; ++i) {
    width_to_cursor += Advance(i);
    if (width_to_cursor > TextWidth()) break;
  }
  if (width_to_cursor <= TextWidth()) return;
  // The cursor lies past the right edge, so the view is rebuilt backwards from it with as many
  // characters as fit. With 100 pixels of room, advances of 8 and the cursor at 50, twelve fit and
  // first_ becomes 38.
  first_ = cursor_;
  qreal width = 0;
  while (first_ > 0 && width + Advance(first_ - 1) <= TextWidth()) {
    width += Advance(first_ - 1);
    --first_;
  }
}

void TResultField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  QFont unkerned = font();
  unkerned.setKerning(false);
  painter.setFont(unkerned);
  const QFontMetrics metrics(unkerned);
  // drawText takes the baseline, not the top: a height of 20, a font height of 16 and an ascent of
  // 12 give 2 + 12 = 14.
  const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
  const qsizetype selection_from = std::min(anchor_, cursor_);
  const qsizetype selection_to = std::max(anchor_, cursor_);

  // The characters in view, in runs of the same selection state.
  qreal x = kMargin;
  qreal cursor_x = x;
  qsizetype i = first_;
  while (i < text_.size() && x < width()) {
    const bool selected = i >= selection_from && i < selection_to;
    // A run ends where the selection state changes. Ten characters with 3 to 6 selected give runs
    // 0 to 3, 3 to 6 and 6 to 10. With nothing selected, the text merely splits at the cursor.
    const qsizetype run_end =
        selected ? selection_to : (i < selection_from ? selection_from : text_.size());
    qsizetype end = i;
    qreal run_width = 0;
    while (end < run_end && x + run_width < width()) run_width += Advance(end++);
    if (selected) {
      painter.fillRect(QRectF(x, 0, run_width, height()), palette().color(QPalette::Highlight));
    }
    painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.drawText(QPointF(x, baseline), text_.mid(i, end - i));
    // A cursor between two runs matches both, and both give the same x. An empty text has no run,
    // which leaves the cursor at the margin.
    if (cursor_ >= i && cursor_ <= end) {
      qreal offset = 0;
      for (qsizetype k = i; k < cursor_; ++k) offset += Advance(k);
      cursor_x = x + offset;
    }
    x += run_width;
    i = end;
  }
  if (hasFocus()) {
    painter.setPen(palette().color(QPalette::Text));
    painter.drawLine(QLineF(cursor_x, 0, cursor_x, height() - 1));
  }
}

void TResultField::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  const bool select = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Left:
      // Without Shift, an arrow key first collapses a selection to its end on that side: from 3 to
      // 7, Left goes to 3 and Right to 7.
      setCursorPosition(hasSelectedText() && !select ? std::min(anchor_, cursor_) : cursor_ - 1,
                        select);
      return;
    case Qt::Key_Right:
      setCursorPosition(hasSelectedText() && !select ? std::max(anchor_, cursor_) : cursor_ + 1,
                        select);
      return;
    case Qt::Key_Home:
      setCursorPosition(0, select);
      return;
    case Qt::Key_End:
      setCursorPosition(text_.size(), select);
      return;
    default:
      // Enter, Escape and the rest go on to the window.
      QWidget::keyPressEvent(event);
  }
}

void TResultField::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setCursorPosition(IndexAt(event->position().toPoint().x()),
                    event->modifiers() & Qt::ShiftModifier);
}

void TResultField::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const int x = event->position().toPoint().x();
  // Beyond an edge the view moves on by one character at each move.
  if (x < 0) {
    // Taking the smaller index puts the cursor just left of the view, so ScrollToCursor moves
    // first_ to it. At the start of the text the clamp holds it at 0.
    setCursorPosition(std::min(cursor_, first_) - 1, true);
  } else if (x >= width()) {
    setCursorPosition(IndexAt(width()) + 1, true);
  } else {
    setCursorPosition(IndexAt(x), true);
  }
}

void TResultField::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) selectAll();
}

void TResultField::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy_action = menu.addAction(QStringLiteral("Copy"), [this] { copy(); });
  copy_action->setEnabled(hasSelectedText());
  menu.addAction(QStringLiteral("Select All"), [this] { selectAll(); });
  // exec returns only once the menu has closed, so the menu can live on the stack.
  menu.exec(event->globalPos());
}

void TResultField::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The cursor line is drawn only with focus, so gaining or losing focus needs a repaint.
  update();
}

void TResultField::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TResultField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A narrower field can leave the cursor beyond the right edge; this brings it back into view.
  ScrollToCursor();
}

void TResultField::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The table belongs to the old font; left stale, its widths would no longer match the
    // characters drawn.
    MeasureFont();
    update();
  }
}

}  // namespace platform::gui
