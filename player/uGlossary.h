// TGlossaryForm: a window of the player, created once at start-up and reached
// through the global reference GlossaryForm.
#pragma once

#include <QWidget>

namespace kestrel::player {

class TGlossaryForm : public QWidget {
  Q_OBJECT
 public:
  explicit TGlossaryForm(QWidget *parent = nullptr);
};

extern TGlossaryForm *GlossaryForm;

}  // namespace kestrel::player
