#pragma once
// The controls that the windows use, each offering the operations the commands need.
// Texts are Windows-1252 byte strings; each control's Qt object name is its own name.

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gui {

enum Anchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = unsigned;

class TButton;

/// The font of every form: a sans close in size to the bitmap face the layouts were
/// made for, with fallbacks.
QFont FormFont();

/// A top-level window with a fixed layout: controls are placed in client coordinates,
/// keep their distance to the anchored edges when the window is resized, and Enter
/// presses the default button unless a button has the focus.
class TForm : public QWidget {
 public:
  /// `client_width` × `client_height` is the area the controls are laid out in; anchored
  /// controls keep their distances to the edges of that area.
  TForm(const char* name, int left, int top, int client_width, int client_height);

  /// Places `control` at the given client rectangle with the given anchors.
  void Place(QWidget* control, int left, int top, int width, int height,
             TAnchors anchors = akLeft | akTop);
  /// The button that Enter presses; it is drawn as a default button.
  void SetDefaultButton(TButton* button);
  TButton* DefaultButton() const { return default_button_; }
  /// Sets the tab order to the order of `controls`.
  static void SetTabOrder(const std::vector<QWidget*>& controls);
  /// What assistive technology announces for a control that shows a text of its own (a
  /// button's caption, a label's text): that text as its name, changing with it, and
  /// `role`, what it is for in this window, as its description.
  static void Describe(QWidget* control, const char* role);
  /// The same for a control without a visible caption (a field, a list, the grid): `name`
  /// says what it holds ("word", "exact count"). The Qt object name (`Edit1`) stays the
  /// control's own, for tools that find controls by it.
  static void Describe(QWidget* control, const char* name, const char* role);
  /// The placed controls, in the order they were placed (the windows place them in the
  /// order they declare them): the order in which assistive technology meets them.
  std::vector<QWidget*> Controls() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Placement {
    QWidget* control;
    int left, top, width, height;
    TAnchors anchors;
  };
  void Layout(const Placement& p) const;

  int design_width_;
  int design_height_;
  std::vector<Placement> placements_;
  TButton* default_button_ = nullptr;
};

class TButton : public QPushButton {
 public:
  TButton(QWidget* parent, const char* name, std::string_view caption);
  void SetCaption(std::string_view caption);
  std::string Caption() const;
  void OnClick(std::function<void()> handler);
};

/// A one-line edit for texts of any length.
class TEdit : public QLineEdit {
 public:
  TEdit(QWidget* parent, const char* name, std::string_view text);
  /// The text in Windows-1252; a character the code page lacks raises EEncodingError.
  std::string Text() const;
  void SetText(std::string_view text);
  /// From then on, a file dropped onto the field puts its path there, replacing the
  /// text; nothing else happens. Other drops insert their text, as in any field.
  void AcceptFileDrops();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  /// The local path of a dropped file when file drops are accepted, else empty.
  QString DroppedPath(const QMimeData* mime) const;
  bool file_drops_ = false;
};

/// A label that grows to fit its caption.
class TLabel : public QLabel {
 public:
  TLabel(QWidget* parent, const char* name, std::string_view caption);
  void SetCaption(std::string_view caption);
  std::string Caption() const;
};

class TProgressBar : public QProgressBar {
 public:
  TProgressBar(QWidget* parent, const char* name);
  void SetMax(int max);
  int Max() const { return maximum(); }
  /// Clamped to the range, as the position can never leave it.
  void SetPosition(int position);
  int Position() const { return value(); }
};

}  // namespace platform::gui
