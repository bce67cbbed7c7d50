#pragma once
// The result dialog of an unattended "-vm" run: a coloured result word above the message, the
// dialog as large as the message needs.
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

  // Keeps the design's places for a short message; a longer one widens the dialog (up to a
  // limit, then wraps) and makes it taller, the button staying centred below the message.
  void fitToText();

 private:
  void btnCloseClick();
};

// Shows the dialog modally with the two lines in their colours; returns when it is closed.
void showCustomMessage(const QColor& firstColour, const QColor& secondColour, const Varnu::Str& caption,
                       const Varnu::Str& firstLine, const Varnu::Str& secondLine);

}  // namespace kestra::window
