#pragma once
// The result dialog of an unattended "-vm" run: a coloured result word above the message.
#include <QColor>
#include <QDialog>

#include "framework/Str.h"

class QLabel;
class QPushButton;

namespace kestra::window {

class TfrmMessage : public QDialog {
 public:
  explicit TfrmMessage(QWidget* owner = nullptr);

  QLabel* lblMessage1;
  QLabel* lblMessage2;
  QPushButton* btnClose;

 private:
  void btnCloseClick();
};

// Shows the dialog modally with the two lines in their colours; returns when it is closed.
void showCustomMessage(const QColor& firstColour, const QColor& secondColour, const Varnu::Str& caption,
                       const Varnu::Str& firstLine, const Varnu::Str& secondLine);

}  // namespace kestra::window
