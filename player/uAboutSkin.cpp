/*
 * Defines the AboutSkin dialog; its constructor only sets the object name.
 */
#include "uAboutSkin.h"

namespace kestrel::player {

TAboutSkin *AboutSkin = nullptr;

TAboutSkin::TAboutSkin(QWidget *parent) : QDialog(parent) { setObjectName("AboutSkin"); }

}  // namespace kestrel::player
