#include "app/window/Controls.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace kestra::window {

RadioButton::RadioButton(QWidget* parent) : QRadioButton(parent) {
  setAutoExclusive(false);
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    if (on) clearSiblings();
  });
}

void RadioButton::nextCheckState() { setChecked(true); }

void RadioButton::clearSiblings() {
  for (QObject* sibling : parent()->children()) {
    auto* radio = dynamic_cast<RadioButton*>(sibling);
    if (radio && radio != this) radio->setChecked(false);
  }
}

UpDown::UpDown(QWidget* parent, QLineEdit* edit, int minimum, int maximum, int position)
    : QWidget(parent), edit_(edit), up_(new QToolButton(this)), down_(new QToolButton(this)),
      minimum_(minimum), maximum_(maximum), position_(position) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QToolButton* button : {up_, down_}) {
    button->setAutoRepeat(true);
    button->setFixedSize(16, 11);
    layout->addWidget(button);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

void UpDown::setPosition(int position) {
  position_ = std::clamp(position, minimum_, maximum_);
  edit_->setText(QString::number(position_));
}

void UpDown::step(int delta) {
  bool isNumber = false;
  const int typed = edit_->text().toInt(&isNumber);
  setPosition((isNumber ? typed : position_) + delta);
}

QValidator::State DigitsValidator::validate(QString& input, int&) const {
  return std::all_of(input.begin(), input.end(), [](QChar c) { return c >= '0' && c <= '9'; }) ? Acceptable
                                                                                                : Invalid;
}

QValidator::State UpperCaseValidator::validate(QString& input, int&) const {
  input = input.toUpper();
  return Acceptable;
}

}  // namespace kestra::window
