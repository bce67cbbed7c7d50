/*
 * Extends Qt's widgets through their signals, event handlers, event filters and validators. The
 * radio button reacts to its own toggled signal, so clicks and changes by code take the same path,
 * and the up-down writes to its edit only in setPosition. In the label, wrappedLines splits the
 * text and visibleLines cuts it to the room; painting and the tool tip's decision rest on that
 * result, while heightFor does the sum the other way round.
 */
#include "app/window/Controls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

namespace kestra::window {

RadioButton::RadioButton(QWidget* parent) : QRadioButton(parent) {
  setAutoExclusive(false);
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    if (on) clearSiblings();
  });
}

// With auto-exclusion off, the default would uncheck a checked button on a click. Setting true
// again changes nothing and emits nothing.
void RadioButton::nextCheckState() { setChecked(true); }

void RadioButton::clearSiblings() {
  // The group is the parent's direct children, so the button needs a parent. A cleared sibling
  // emits toggled(false), which clears nothing further, so the calls do not run in circles.
  for (QObject* sibling : parent()->children()) {
    auto* radio = dynamic_cast<RadioButton*>(sibling);
    if (radio && radio != this) radio->setChecked(false);
  }
}

// The starting position is kept but not written to the edit, whose text stays until the first step
// or setPosition.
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
  // With a range of 1 to 99 and position 5, an up step gives 43 from a typed 42, 6 from an empty
  // text, and the clamped 99 from 500.
  setPosition((isNumber ? typed : position_) + delta);
}

ElidingLabel::ElidingLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
}

QSize ElidingLabel::sizeHint() const { return minimumSizeHint(); }

QSize ElidingLabel::minimumSizeHint() const {
  const QMargins frame = contentsMargins();
  return {fontMetrics().horizontalAdvance(QStringLiteral("...")) + frame.left() + frame.right(),
          fontMetrics().height() + frame.top() + frame.bottom()};
}

// Every paragraph gives at least one line, even an empty one, so the list is never empty and
// visibleLines may take its last.
QStringList ElidingLabel::wrappedLines(int width) const {
  QStringList lines;
  for (const QString& paragraph : text().split(u'\n')) {
    if (!wordWrap()) {
      lines << paragraph;
      continue;
    }
    QTextLayout layout(paragraph, font());
    // A path longer than the line breaks where it must rather than running out of the label.
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrapping);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
  }
  return lines;
}

int ElidingLabel::heightFor(int width) const {
  const QMargins frame = contentsMargins();
  const int lines = int(wrappedLines(width - frame.left() - frame.right()).size());
  return fontMetrics().height() + (lines - 1) * fontMetrics().lineSpacing() + frame.top() + frame.bottom();
}

QStringList ElidingLabel::visibleLines() const {
  const QRect room = contentsRect();
  const QFontMetrics metrics = fontMetrics();
  QStringList lines = wrappedLines(room.width());
  // The reverse of heightFor: with a font height of 16 and a line spacing of 18, three lines need
  // 16 + 2 * 18 = 52. A room of 52 fits (52 - 16) / 18 + 1 = 3 lines, one of 51 only 2, and a room
  // too low for one still gets one.
  const int fitting = std::max(1, (room.height() - metrics.height()) / metrics.lineSpacing() + 1);
  const bool cut = lines.size() > fitting;
  if (cut) lines = lines.mid(0, fitting);
  // Taken after the list is cut, since the loop below knows the last line by its address. The mark
  // is added before eliding so that it counts towards the width.
  QString& last = lines.last();
  if (cut) last += QStringLiteral(" ...");
  for (QString& line : lines)
    line = metrics.elidedText(line, &line == &last ? mode_ : Qt::ElideRight, room.width());
  return lines;
}

bool ElidingLabel::elided() const {
  const QStringList shown = visibleLines();
  const QStringList whole = wrappedLines(contentsRect().width());
  return shown != whole;
}

bool ElidingLabel::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip || !toolTip().isEmpty()) return QLabel::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  // A tool tip takes a text that looks like markup as markup: the label's is given as plain text.
  if (elided()) QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text(), Qt::WhiteSpacePre), this);
  else QToolTip::hideText();
  return true;
}

void ElidingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect room = contentsRect();
  const QStringList lines = visibleLines();
  const int lineSpacing = fontMetrics().lineSpacing();
  int top = room.top();
  if (alignment() & Qt::AlignVCenter) top += (room.height() - int(lines.size()) * lineSpacing) / 2;
  for (const QString& line : lines) {
    const QRect place(room.left(), top, room.width(), lineSpacing);
    style()->drawItemText(&painter, place, int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                          palette(), isEnabled(), line, foregroundRole());
    top += lineSpacing;
  }
}

// Both widgets need the same parent, since positions are relative to it. Lowering the frame keeps
// it from covering what it borders.
FollowingFrame::FollowingFrame(QWidget* frame, QWidget* framed) : QObject(frame), frame_(frame) {
  framed->installEventFilter(this);
  frame->lower();
}

bool FollowingFrame::eventFilter(QObject* watched, QEvent* event) {
  auto* framed = static_cast<QWidget*>(watched);
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
      event->type() == QEvent::Hide) {
    frame_->move(framed->pos() - QPoint(1, 1));
  }
  return false;
}

// Invalid makes the line edit refuse the keystroke. Only 0 to 9 pass, not the digits of other
// scripts, and neither length nor value is limited.
QValidator::State DigitsValidator::validate(QString& input, int&) const {
  return std::all_of(input.begin(), input.end(), [](QChar c) { return c >= '0' && c <= '9'; }) ? Acceptable
                                                                                                : Invalid;
}

QValidator::State UpperCaseValidator::validate(QString& input, int&) const {
  // The line edit takes over the text as changed through the reference.
  input = input.toUpper();
  return Acceptable;
}

}  // namespace kestra::window
