/*
 * Defines the global StudyMaterial, null until set, and a constructor that names the dialog.
 */
#include "uStudyMaterial.h"

namespace kestrel::player {

TStudyMaterial *StudyMaterial = nullptr;

TStudyMaterial::TStudyMaterial(QWidget *parent) : QDialog(parent) { setObjectName("StudyMaterial"); }

}  // namespace kestrel::player
