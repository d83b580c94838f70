// TReportPopup: a window of the player, created once at start-up and reached
// through the global reference ReportPopup.
#pragma once

#include <QWidget>

namespace kestrel::player {

class TReportPopup : public QWidget {
  Q_OBJECT
 public:
  explicit TReportPopup(QWidget *parent = nullptr);
};

extern TReportPopup *ReportPopup;

}  // namespace kestrel::player
