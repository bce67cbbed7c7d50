#pragma once
// One QApplication for the test program, made on first use (the offscreen platform comes from
// the test's environment), and the key presses the tests send its widgets.
#include <QApplication>
#include <QKeyEvent>

namespace remnants_test {

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "test_remnants";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

inline void key(QWidget* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent event(QEvent::KeyPress, code, modifiers);
  QApplication::sendEvent(target, &event);
}

}  // namespace remnants_test
