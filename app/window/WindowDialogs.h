#pragma once
// The dialogs of the window program. QtDialogs shows every box of UserDialogs as a Qt dialog on
// the GUI thread: a call from another thread is carried there and waits for the answer.
#include <QStringList>

#include "framework/UserDialogs.h"

class QWidget;

namespace kestra::window {

// The application's standard exception box: the text of an exception that reached the event
// loop or the start-up.
void showExceptionBox(const Varnu::Str& message);

// "description|pattern|..." as Qt's name filters; "*.*" matches every file, with or without a dot.
QStringList qtNameFilters(const Varnu::Str& filter);

// While one lives, every box of another thread is answered as cancelled without being shown: a
// job that is being joined at exit must not wait for a user who has left. Its end restores what
// was before, so a later window (a test's next one) gets its boxes again.
class DialogsAnsweredAsCancelled {
 public:
  DialogsAnsweredAsCancelled();
  ~DialogsAnsweredAsCancelled();
  DialogsAnsweredAsCancelled(const DialogsAnsweredAsCancelled&) = delete;
  DialogsAnsweredAsCancelled& operator=(const DialogsAnsweredAsCancelled&) = delete;

 private:
  bool previous_;
};

class QtDialogs : public Varnu::UserDialogs {
 public:
  void infoBox(const Varnu::Str& text) override;
  void information(const Varnu::Str& text) override;
  void error(const Varnu::Str& text) override;
  void warning(const Varnu::Str& text) override;
  std::optional<Varnu::Str> choosePort(const Varnu::PortChoice& choice) override;
  bool askOkCancel(const Varnu::Str& caption, const Varnu::Str& text) override;
  std::optional<Varnu::Str> inputBox(const Varnu::Str& caption, const Varnu::Str& prompt,
                                     const Varnu::Str& initial) override;
  std::optional<Varnu::FileChoice> openFile(const Varnu::FileRequest& request) override;
  Varnu::Str chooseFolder(const Varnu::Str& title, const Varnu::Str& initial) override;
};

}  // namespace kestra::window
