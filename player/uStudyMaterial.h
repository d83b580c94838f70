// TStudyMaterial: a window of the player, created once at start-up and reached
// through the global reference StudyMaterial.
#pragma once

#include <QDialog>

namespace kestrel::player {

class TStudyMaterial : public QDialog {
  Q_OBJECT
 public:
  explicit TStudyMaterial(QWidget *parent = nullptr);
};

extern TStudyMaterial *StudyMaterial;

}  // namespace kestrel::player
