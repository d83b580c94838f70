// The player's screenshot tool: builds every window of the program with a
// demo skin and writes one PNG per registered shot.
//
// Adding shots for an area:
//   1. Write tools/screens/player_<area>.cpp:
//        #include "Screens.h"
//        KESTREL_SHOT(login_screen) {        // the PNG is login_screen.png
//          shot.AddUser("ann", "secret");    // optional: data for the screen
//          kestrel::player::Form1->SetScreen(kestrel::player::scLogin);
//          shot.Grab(kestrel::player::Form1);
//        }
//      A shot may Grab several times with a suffix (Grab(widget, "empty")
//      gives login_screen-empty.png). GrabDialog shows a dialog without a
//      modal loop, grabs it and hides it again; GrabScreen grabs the main
//      window together with the floating windows over it.
//   2. Add tools/screens_<area>.cmake:
//        if(TARGET screens_player)
//          target_sources(screens_player PRIVATE screens/player_<area>.cpp)
//        endif()
// Shots run in name order, each after the previous one's screen was left;
// messages and modal dialogs are scripted, so nothing waits for a click.
// Run everything with tools/screens.sh OUTDIR (under xvfb-run).
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <string>

#include "screens/uLantern.h"

class QWidget;
class QDialog;

namespace kestrel::screens {

class Shot {
 public:
  Shot(QString outDir, QString name) : outDir_(std::move(outDir)), name_(std::move(name)) {}

  // Writes `widget` as <name>[-suffix].png after letting its pictures load.
  void Grab(QWidget *widget, const QString &suffix = QString());
  // Shows `dialog` (centred on the main window unless it places itself),
  // grabs it, hides it.
  void GrabDialog(QDialog *dialog, const QString &suffix = QString());
  // The screen area of the main window with whatever floats over it.
  void GrabScreen(const QString &suffix = QString());
  // Lets pending events run for `ms` milliseconds (animations, timers).
  static void Settle(int ms = 120);

  // Data for a shot: a learner in the user table; returns the new id.
  int32_t AddUser(const std::string &userName, const std::string &password, const std::string &first = "Ann",
                  const std::string &last = "Example");

  const QString &Name() const { return name_; }
  bool Failed() const { return failed_; }

 private:
  QString File(const QString &suffix) const;
  QString outDir_;
  QString name_;
  bool failed_ = false;
};

using ShotFunction = void (*)(Shot &shot);
bool RegisterShot(const char *name, ShotFunction function);

}  // namespace kestrel::screens

#define KESTREL_SHOT(NAME)                                                                   \
  static void NAME##_shot(::kestrel::screens::Shot &shot);                                  \
  [[maybe_unused]] static const bool NAME##_registered =                                    \
      ::kestrel::screens::RegisterShot(#NAME, &NAME##_shot);                                \
  static void NAME##_shot([[maybe_unused]] ::kestrel::screens::Shot &shot)
