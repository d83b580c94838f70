// One QApplication for a GoogleTest executable of Qt code.
#pragma once

#include <QApplication>

namespace kestrel::test {

inline QApplication &App() {
  static int argc = 1;
  static char name[] = "kestrel-test";
  static char *argv[] = {name, nullptr};
  static QApplication *app = [] {
    auto *a = new QApplication(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrel"));
    return a;
  }();
  return *app;
}

}  // namespace kestrel::test
