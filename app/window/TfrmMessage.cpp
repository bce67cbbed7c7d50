#include "app/window/TfrmMessage.h"

#include <QLabel>
#include <QPushButton>

#include "app/window/QtText.h"

namespace kestra::window {
namespace {

// The design's Tahoma is not on a Linux desktop; DejaVu Sans has the same role and metrics class.
QFont dialogFont(int pixels, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QLabel* messageLabel(QWidget* owner, const char* name, const QString& text, QRect place, QFont font) {
  auto* label = new QLabel(text, owner);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignCenter);
  label->setGeometry(place);
  label->setFont(font);
  return label;
}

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
  setFixedSize(378, 200);
  lblMessage1 = messageLabel(this, "lblMessage1", QStringLiteral("Message 1"), {0, 0, 377, 65}, dialogFont(32, true));
  lblMessage2 = messageLabel(this, "lblMessage2", QStringLiteral("Message 2"), {0, 72, 377, 57}, dialogFont(16, false));
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setGeometry(120, 136, 137, 41);
  btnClose->setFont(dialogFont(13, true));
  btnClose->setDefault(true);
  btnClose->setFocus();
  connect(btnClose, &QPushButton::clicked, this, &TfrmMessage::btnCloseClick);
}

void TfrmMessage::btnCloseClick() { close(); }

void showCustomMessage(const QColor& firstColour, const QColor& secondColour, const Varnu::Str& caption,
                       const Varnu::Str& firstLine, const Varnu::Str& secondLine) {
  TfrmMessage dialog;
  dialog.setWindowTitle(qt(caption));
  dialog.lblMessage1->setText(qt(firstLine));
  dialog.lblMessage2->setText(qt(secondLine));
  setTextColour(dialog.lblMessage1, firstColour);
  setTextColour(dialog.lblMessage2, secondColour);
  dialog.exec();
}

}  // namespace kestra::window
