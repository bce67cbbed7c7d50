/*
 * Builds a two-line message dialog with a close button and sizes it to its text. showCustomMessage
 * creates the dialog, replaces the placeholder texts, sets the colours and then calls fitToText,
 * which measures the final texts and so must come after them. The dialog lives on the stack and
 * exec blocks until it is closed.
 */
#include "app/window/TfrmMessage.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/window/Controls.h"
#include "app/window/QtText.h"
#include "framework/MessageTexts.h"

namespace kestra::window {
namespace {

constexpr QSize designSize{378, 200};
constexpr int designLabelWidth = 377;
constexpr int designMessageHeight = 57;
// The dialog widens for a long line up to this, then wraps it.
constexpr int widestLabel = 640;
// Counted once on each side for the width, but only once in total for the height.
constexpr int textPadding = 8;

// The design's Tahoma is not on a Linux desktop; DejaVu Sans has the same role and metrics class.
QFont dialogFont(int pixels, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Sets up the label passed in, or creates a plain one under the owner if there is none. A label
// passed in must already have its parent.
QLabel* messageLabel(QWidget* owner, const char* name, const QString& text, QRect place, QFont font,
                     QLabel* label = nullptr) {
  if (!label) label = plainLabel(new QLabel(owner));
  label->setText(text);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignCenter);
  label->setGeometry(place);
  label->setFont(font);
  return label;
}

// Works on a copy of the label's palette, so its other colours survive; QLabel draws its text in
// the WindowText colour.
void setTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

TfrmMessage::TfrmMessage(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("frmMessage"));
  setWindowTitle(QStringLiteral("Message"));
  setFont(dialogFont(24, true));
  setFixedSize(designSize);
  lblMessage1 = messageLabel(this, "lblMessage1", QStringLiteral("Message 1"), {0, 0, 377, 65}, dialogFont(32, true));
  // Must be an ElidingLabel, because fitToText casts it to that type without a check.
  lblMessage2 = messageLabel(this, "lblMessage2", QStringLiteral("Message 2"), {0, 72, 377, 57}, dialogFont(16, false),
                             new ElidingLabel(Qt::ElideRight, this));
  lblMessage2->setWordWrap(true);
  // The same word as the main window's Close button, in the interface language.
  btnClose = new QPushButton(qt(STR_CLOSE), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setGeometry(120, 136, 137, 41);
  btnClose->setFont(dialogFont(13, true));
  btnClose->setDefault(true);
  btnClose->setFocus();
  connect(btnClose, &QPushButton::clicked, this, &TfrmMessage::btnCloseClick);
}

void TfrmMessage::btnCloseClick() { close(); }

void TfrmMessage::fitToText() {
  int widest = QFontMetrics(lblMessage1->font()).horizontalAdvance(lblMessage1->text());
  const QFontMetrics metrics(lblMessage2->font());
  // Lines are measured one by one, since a line break does not start a new line in
  // horizontalAdvance.
  for (const QString& line : lblMessage2->text().split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  // Extra width over the design: a widest line of 500 gives 516 with padding, so 139 more; one of
  // 700 gives 716, is held at 640 and adds 263.
  const int wider = std::clamp(widest + 2 * textPadding, designLabelWidth, widestLabel) - designLabelWidth;
  // The height depends on where the text wraps, so it is asked for at the final width.
  const int needed = static_cast<ElidingLabel*>(lblMessage2)->heightFor(designLabelWidth + wider);
  // A text 80 high needs 80 + 8 - 57 = 31 more; a short one gives a negative number and adds
  // nothing.
  const int taller = std::max(0, needed + textPadding - designMessageHeight);
  setFixedSize(designSize + QSize(wider, taller));
  lblMessage1->setGeometry(0, 0, designLabelWidth + wider, 65);
  lblMessage2->setGeometry(0, 72, designLabelWidth + wider, designMessageHeight + taller);
  // Half of the extra width keeps the button centred: 139 more moves it from 120 to 189.
  btnClose->move(120 + wider / 2, 136 + taller);
}

void showCustomMessage(const QColor& firstColour, const QColor& secondColour, const Varnu::Str& caption,
                       const Varnu::Str& firstLine, const Varnu::Str& secondLine) {
  TfrmMessage dialog;
  dialog.setWindowTitle(qt(caption));
  dialog.lblMessage1->setText(qt(firstLine));
  dialog.lblMessage2->setText(qt(secondLine));
  setTextColour(dialog.lblMessage1, firstColour);
  setTextColour(dialog.lblMessage2, secondColour);
  dialog.fitToText();
  dialog.exec();
}

}  // namespace kestra::window
