#pragma once
// The few controls the window needs beyond Qt's own: a radio button whose group is its parent
// and that code may clear, an up-down bound to its edit, and the input rules of the edits.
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
