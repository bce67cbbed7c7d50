#pragma once
// The few controls the window needs beyond Qt's own: a radio button whose group is its parent
// and that code may clear, an up-down bound to its edit, a label for texts of any length, a
// frame that follows the picture it borders, and the input rules of the edits.
#include <QLabel>
#include <QRadioButton>
#include <QValidator>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace kestra::window {

// Qt's auto-exclusive buttons refuse to be cleared from code, yet the window clears every action
// button before it checks one. Checking this one clears its siblings; a click never clears it.
class RadioButton : public QRadioButton {
 public:
  explicit RadioButton(QWidget* parent);

 protected:
  void nextCheckState() override;

 private:
  void clearSiblings();
};

// Two small arrow buttons that step a number within a range and show it in their edit. Typed
// text is the edit's own; the position follows the edit only when a step starts from it.
class UpDown : public QWidget {
 public:
  UpDown(QWidget* parent, QLineEdit* edit, int minimum, int maximum, int position);

  int position() const { return position_; }
  void setPosition(int position);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

 private:
  void step(int delta);

  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
  int minimum_;
  int maximum_;
  int position_;
};

// A label for texts a job publishes, whose length the window cannot know: it never asks its
// layout for more room than it has, shows as many (wrapped) lines as its height holds, cuts the
// last one with an ellipsis (or the middle of a one-line file name) when the text is longer, and
// then shows the whole text as its tool tip.
class ElidingLabel : public QLabel {
 public:
  ElidingLabel(Qt::TextElideMode mode, QWidget* parent);

  // Whether the text, as wrapped or not, needs more room than the label has.
  bool elided() const;
  // The height that shows the whole text at that width.
  int heightFor(int width) const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return false; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList visibleLines() const;
  QStringList wrappedLines(int width) const;

  Qt::TextElideMode mode_;
};

// A bevel drawn around another control, kept one pixel outside it wherever a layout moves it.
// Its size stays its own: the product picture's frame takes the size of the picture file.
class FollowingFrame : public QObject {
 public:
  FollowingFrame(QWidget* frame, QWidget* framed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* frame_;
};

// Digits only; the empty text is accepted, as the design's number edits accept it.
class DigitsValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Turns what is typed into upper case (the COM-port boxes).
class UpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace kestra::window
