// TStudentLog: the student log, the administrator list's users and their
// post-test results as a printed report. Created once at start-up and
// reached through the global reference StudentLog.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

namespace kestrel::player {

// One row of the administrator list as the student log prints it. A user
// without a test assignment has HasCourse false; the course and score
// columns are then printed empty.
struct StudentLogRow {
  std::string UserName;
  std::string RealName;  // the "Real Name" column
  bool HasCourse = false;
  std::string Course;
  std::string LastPost;  // as the list shows it, e.g. "85%"
  std::string BestPost;
};

class TQuickRep;
class TQRBand;
class TQRLabel;
class TQRShape;
class TQRSysData;

class TStudentLog : public QWidget {
  Q_OBJECT
 public:
  explicit TStudentLog(QWidget *parent = nullptr);
  ~TStudentLog() override;

  // The administrator list's rows the next run prints.
  void SetRows(std::vector<StudentLogRow> Rows) { rows_ = std::move(Rows); }
  const std::vector<StudentLogRow> &Rows() const { return rows_; }

  void QuickRep1BeforePrint(bool &PrintReport);
  void QuickRep1NeedData(bool &MoreData);

  TQuickRep *QuickRep1 = nullptr;
  TQRBand *QRBand1 = nullptr;  // title
  TQRLabel *QRLabel1 = nullptr;
  TQRSysData *QRSysData1 = nullptr;
  TQRBand *QRBand2 = nullptr;  // column header
  TQRLabel *QRLabel2 = nullptr, *QRLabel3 = nullptr, *QRLabel4 = nullptr, *QRLabel5 = nullptr,
           *QRLabel6 = nullptr;
  TQRShape *QRShape1 = nullptr;
  TQRBand *QRBand3 = nullptr;  // detail
  TQRLabel *Username = nullptr, *Name = nullptr, *Course = nullptr, *LastPost = nullptr, *BestPost = nullptr;

 private:
  std::vector<StudentLogRow> rows_;
};

extern TStudentLog *StudentLog;

}  // namespace kestrel::player
