#pragma once
// One QApplication for the test program, made on first use (the offscreen platform comes from
// the test's environment).
#include <QApplication>

namespace remnants_test {

inline QApplication& application() {
  static int argc = 1;
  static char name[] = "test_remnants";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace remnants_test
