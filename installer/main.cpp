// CorvaneInstall: installs, updates and removes the player and its courses
// as the install.ini script of a course disc says.
#include <QApplication>

#include "Unit1.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Brightmoor Install Program"));
  kestrel::TForm1 form;
  form.show();
  return app.exec();
}
