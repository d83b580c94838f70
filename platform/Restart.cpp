#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

#include "Display.h"

namespace kestrel {

bool SystemRestart::ExitWindowsEx(uint32_t flags) {
  if (!(flags & EWX_REBOOT)) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // The session managers' own restart: it shows the desktop's confirmation
  // and lets running programs save their work or refuse.
  QDBusInterface gnome("org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", bus);
  if (gnome.isValid() && gnome.call("Reboot").type() == QDBusMessage::ReplyMessage) return true;
  QDBusInterface kde("org.kde.ksmserver", "/KSMServer", "org.kde.KSMServerInterface", bus);
  // logout(confirm = ask, type = reboot, mode = when ready)
  if (kde.isValid() && kde.call("logout", 1, 1, 0).type() == QDBusMessage::ReplyMessage) return true;
  return false;
}

}  // namespace kestrel
