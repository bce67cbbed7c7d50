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

// Types each character as a key press with its text; '\b' presses Backspace. `afterEach` runs
// after every key, where a test wants what happens between two keys (a repaint) to happen.
template <class AfterEach>
void type(QWidget* target, const QString& keys, AfterEach afterEach) {
  for (const QChar c : keys) {
    if (c == u'\b') {
      key(target, Qt::Key_Backspace);
    } else {
      QKeyEvent event(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &event);
    }
    afterEach();
  }
}

}  // namespace remnants_test
