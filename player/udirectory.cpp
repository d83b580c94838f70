/*
 * Defines the global Directory, a plain widget null until set, named "Directory".
 */
#include "udirectory.h"

namespace kestrel::player {

TDirectory *Directory = nullptr;

TDirectory::TDirectory(QWidget *parent) : QWidget(parent) { setObjectName("Directory"); }

}  // namespace kestrel::player
