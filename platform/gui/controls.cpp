#include "platform/gui/controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QUrl>
#include <algorithm>
#include <limits>

#include "platform/errors.h"
#include "platform/gui/application.h"
#include "platform/gui/qt_text.h"

namespace platform::gui {

namespace {

// The window as assistive technology sees it: Qt's own interface for a widget, but its
// children in the order the window declares its controls. Qt gives them in stacking
// order, and the labels lie beneath the other controls (see Place), so a screen reader
// met "Label1" and the 64-bit count before the word.
class FormAccessible : public QAccessibleWidget {
 public:
  explicit FormAccessible(TForm* form) : QAccessibleWidget(form, QAccessible::Client) {}

  int childCount() const override { return static_cast<int>(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const std::vector<QWidget*> children = Children();
    if (index < 0 || static_cast<std::size_t>(index) >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr) return -1;
    const std::vector<QWidget*> children = Children();
    const auto it = std::find(children.begin(), children.end(), child->object());
    return it == children.end() ? -1 : static_cast<int>(it - children.begin());
  }

 private:
  // The placed controls, then any other child that Qt would list, in its order.
  std::vector<QWidget*> Children() const {
    std::vector<QWidget*> children = static_cast<TForm*>(widget())->Controls();
    for (QObject* object : widget()->children()) {
      auto* other = qobject_cast<QWidget*>(object);
      if (other == nullptr || other->isWindow() ||
          std::find(children.begin(), children.end(), other) != children.end()) {
        continue;
      }
      children.push_back(other);
    }
    return children;
  }
};

QAccessibleInterface* FormAccessibleFactory(const QString&, QObject* object) {
  if (auto* form = dynamic_cast<TForm*>(object)) return new FormAccessible(form);
  return nullptr;
}

}  // namespace

TForm::TForm(const char* name, int left, int top, int client_width, int client_height)
    : design_width_(client_width), design_height_(client_height) {
  static const bool factory_installed = [] {
    QAccessible::installFactory(FormAccessibleFactory);
    return true;
  }();
  static_cast<void>(factory_installed);
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(QString::fromLatin1(name));
  setFont(FormFont());
  move(left, top);
  resize(client_width, client_height);
}

QFont FormFont() {
  // The layout's sizes were made for a bitmap sans whose characters are 11 pixels high
  // with digits 6 pixels wide. Liberation Sans, fully hinted at 11 pixels, has the same
  // digits and nearly the same letters; DejaVu Sans Condensed is close as well and comes
  // with most systems. Without either, the system's sans is used and long texts may not
  // fit their fields. Like the bitmap face, it is set without kerning and, since every
  // text is Latin, without shaping, which makes laying out a long word about a third
  // quicker.
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setKerning(false);
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

void TForm::Place(QWidget* control, int left, int top, int width, int height, TAnchors anchors) {
  placements_.push_back({control, left, top, width, height, anchors});
  Layout(placements_.back());
  // A label is drawn on the form itself, beneath every control that has a window of its
  // own (fields, lists, the grid), while labels keep their order among themselves.
  if (qobject_cast<QLabel*>(control) != nullptr) {
    for (QObject* sibling : children()) {
      auto* windowed = qobject_cast<QWidget*>(sibling);
      if (windowed != nullptr && qobject_cast<QLabel*>(windowed) == nullptr) {
        control->stackUnder(windowed);
        break;
      }
    }
  }
}

std::vector<QWidget*> TForm::Controls() const {
  std::vector<QWidget*> controls;
  controls.reserve(placements_.size());
  for (const Placement& p : placements_) controls.push_back(p.control);
  return controls;
}

void TForm::SetDefaultButton(TButton* button) {
  if (default_button_ != nullptr) default_button_->setDefault(false);
  default_button_ = button;
  // Drawn as a dialog's default button is drawn; Enter is handled in keyPressEvent.
  if (button != nullptr) button->setDefault(true);
}

void TForm::SetTabOrder(const std::vector<QWidget*>& controls) {
  for (std::size_t i = 1; i < controls.size(); ++i) {
    QWidget::setTabOrder(controls[i - 1], controls[i]);
  }
}

void TForm::Describe(QWidget* control, const char* role) {
  // With no name of its own, a button or label is named by its text, as Qt does by
  // default, and what speech input hears is what the user sees.
  control->setAccessibleName(QString());
  control->setAccessibleDescription(QString::fromUtf8(role));
}

void TForm::Describe(QWidget* control, const char* name, const char* role) {
  control->setAccessibleName(QString::fromUtf8(name));
  control->setAccessibleDescription(QString::fromUtf8(role));
}

void TForm::Layout(const Placement& p) const {
  const int dw = width() - design_width_;
  const int dh = height() - design_height_;
  int left = p.left, width = p.width, top = p.top, height = p.height;
  if (p.anchors & akRight) {
    if (p.anchors & akLeft) {
      width = std::max(0, width + dw);
    } else {
      left += dw;
    }
  }
  if (p.anchors & akBottom) {
    if (p.anchors & akTop) {
      height = std::max(0, height + dh);
    } else {
      top += dh;
    }
  }
  // Labels size themselves to their caption, as labels on the desktop do.
  if (qobject_cast<QLabel*>(p.control) != nullptr) {
    width = std::max(width, p.control->sizeHint().width());
  }
  p.control->setGeometry(left, top, width, height);
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (const Placement& p : placements_) Layout(p);
}

void TForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // A focused button takes Enter itself, as on the desktop this imitates.
    if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
      focused->click();
      return;
    }
    if (default_button_ != nullptr && default_button_->isEnabled()) {
      default_button_->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

TButton::TButton(QWidget* parent, const char* name, std::string_view caption)
    : QPushButton(parent) {
  setObjectName(QString::fromLatin1(name));
  SetCaption(caption);
  setAutoDefault(false);
}

void TButton::SetCaption(std::string_view caption) { setText(FromCp1252(caption)); }
std::string TButton::Caption() const { return ToCp1252(text()); }

namespace {

// The busy cursor over every window of the program while a command runs; taken back when
// the command ends, by an error too, and before the error is shown.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { End(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  void End() {
    if (on_) QGuiApplication::restoreOverrideCursor();
    on_ = false;
  }

 private:
  bool on_ = true;
};

}  // namespace

void TButton::OnClick(std::function<void()> handler) {
  QObject::connect(this, &QPushButton::clicked, this, [handler = std::move(handler)] {
    BusyCursor busy;
    try {
      handler();
    } catch (const std::exception& error) {
      busy.End();
      ReportException(error);
    } catch (...) {
      busy.End();
      ReportException(platform::Exception("Unbekannter Fehler"));
    }
  });
}

TEdit::TEdit(QWidget* parent, const char* name, std::string_view text) : QLineEdit(parent) {
  setObjectName(QString::fromLatin1(name));
  // Qt keeps at most 32,767 characters by default and cuts longer texts without a word;
  // words and counts here run to millions of characters.
  setMaxLength(std::numeric_limits<int>::max());
  SetText(text);
}

std::string TEdit::Text() const { return ToCp1252(text()); }

void TEdit::SetText(std::string_view text) {
  setText(FromCp1252(text));
  setCursorPosition(0);
}

void TEdit::AcceptFileDrops() {
  file_drops_ = true;
  setAcceptDrops(true);
}

QString TEdit::DroppedPath(const QMimeData* mime) const {
  if (!file_drops_ || mime == nullptr || !mime->hasUrls()) return {};
  const QList<QUrl> urls = mime->urls();
  if (urls.isEmpty() || !urls.first().isLocalFile()) return {};
  return urls.first().toLocalFile();
}

void TEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedPath(event->mimeData()).isEmpty()) return QLineEdit::dragEnterEvent(event);
  event->acceptProposedAction();
}

void TEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (DroppedPath(event->mimeData()).isEmpty()) return QLineEdit::dragMoveEvent(event);
  event->acceptProposedAction();
}

void TEdit::dropEvent(QDropEvent* event) {
  const QString path = DroppedPath(event->mimeData());
  if (path.isEmpty()) return QLineEdit::dropEvent(event);
  // The whole path, in place of what was there: the field names one file. As a typed
  // change, so that Ctrl+Z takes it back.
  selectAll();
  insert(path);
  setCursorPosition(0);
  event->acceptProposedAction();
}

TLabel::TLabel(QWidget* parent, const char* name, std::string_view caption) : QLabel(parent) {
  setObjectName(QString::fromLatin1(name));
  SetCaption(caption);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(std::string_view caption) {
  setText(FromCp1252(caption));
  if (width() < sizeHint().width()) resize(sizeHint().width(), height());
  // The text is the label's name: a screen reader hears the new result.
  if (QAccessible::isActive() && accessibleName().isEmpty()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}
std::string TLabel::Caption() const { return ToCp1252(text()); }

TProgressBar::TProgressBar(QWidget* parent, const char* name) : QProgressBar(parent) {
  setObjectName(QString::fromLatin1(name));
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void TProgressBar::SetMax(int max) { setMaximum(max); }

void TProgressBar::SetPosition(int position) {
  setValue(std::clamp(position, minimum(), maximum()));
}

}  // namespace platform::gui
