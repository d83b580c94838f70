/*
 * Builds the student log report from three bands: a title band with a heading and the print
 * date-time, a column header band, and a detail band printed once per row given to SetRows.
 * QuickRep1BeforePrint rewinds a file-scope row index. Each QuickRep1NeedData call then fills the
 * detail labels from the next row until the rows run out.
 */
#include "reports/uStudentLog.h"

#include "reports/Report.h"

namespace kestrel::player {

TStudentLog *StudentLog = nullptr;

namespace {

// The student log's row counter: the index of the next row.
size_t Counter = 0;

// Every column label is 17 high. The header captions are given a width of 0, while the detail
// columns get fixed widths.
TQRLabel *Column(TQRBand *band, const char *name, int32_t left, int32_t top, int32_t width,
                 const std::string &caption = "") {
  auto *label = new TQRLabel(band, name, caption);
  label->SetBounds(left, top, width, 17);
  return label;
}

}  // namespace

TStudentLog::TStudentLog(QWidget *parent) : QWidget(parent) {
  setObjectName("StudentLog");
  QuickRep1 = new TQuickRep(this);
  QuickRep1->ReportTitle = "Student Log";
  QuickRep1->Orientation = QPageLayout::Portrait;

  QRBand1 = QuickRep1->AddBand("QRBand1", TQRBandType::Title, 40);
  QRLabel1 = new TQRLabel(QRBand1, "QRLabel1", "Brightmoor Student Log");
  QRLabel1->Font = {"Times New Roman", 18};
  QRLabel1->AlignToBand = true;
  QRLabel1->SetBounds(0, 10, 0, 27);
  QRSysData1 = new TQRSysData(QRBand1, "QRSysData1", TQRSysDataType::DateTime);
  QRSysData1->Alignment = TQRAlignment::Right;
  QRSysData1->SetBounds(640, 22, 70, 17);

  QRBand2 = QuickRep1->AddBand("QRBand2", TQRBandType::ColumnHeader, 40);
  QRLabel2 = Column(QRBand2, "QRLabel2", 21, 16, 0, "UserName");
  QRLabel3 = Column(QRBand2, "QRLabel3", 104, 16, 0, "Name");
  QRLabel4 = Column(QRBand2, "QRLabel4", 303, 16, 0, "Course");
  QRLabel5 = Column(QRBand2, "QRLabel5", 520, 16, 0, "Last PostTest");
  QRLabel6 = Column(QRBand2, "QRLabel6", 614, 16, 0, "Best PostTest");
  QRShape1 = new TQRShape(QRBand2, "QRShape1", TQRShapeType::HorLine);
  QRShape1->SetBounds(12, 34, 695, 3);
  QRShape1->PenWidth = 2;

  // Each value prints whole: a column wraps within the room before the
  // next one, keeping a gap so that neighbouring values never run together,
  // and the row grows to its tallest value.
  QRBand3 = QuickRep1->AddBand("QRBand3", TQRBandType::Detail, 25);
  Username = Column(QRBand3, "Username", 21, 3, 76);
  Name = Column(QRBand3, "Name", 103, 3, 192);
  Course = Column(QRBand3, "Course", 303, 3, 212);
  LastPost = Column(QRBand3, "LastPost", 550, 3, 20);
  BestPost = Column(QRBand3, "BestPost", 646, 3, 20);
  // Only the three text columns wrap; the two score columns stay single-line and centred under
  // their headers.
  for (TQRLabel *c : {Username, Name, Course}) {
    c->AutoSize = false;
    c->WordWrap = true;
  }
  for (TQRLabel *c : {LastPost, BestPost}) c->Alignment = TQRAlignment::Center;

  QuickRep1->BeforePrint = [this](bool &PrintReport) { QuickRep1BeforePrint(PrintReport); };
  QuickRep1->NeedData = [this](bool &MoreData) { QuickRep1NeedData(MoreData); };
}

TStudentLog::~TStudentLog() = default;

// Rewinding here means a second run starts again at the first row instead of printing nothing.
void TStudentLog::QuickRep1BeforePrint(bool &) { Counter = 0; }

void TStudentLog::QuickRep1NeedData(bool &MoreData) {
  // With no rows, the first call already ends the data, so no detail band prints, only the title
  // and header.
  if (Counter >= rows_.size()) {
    MoreData = false;
    return;
  }
  const StudentLogRow &row = rows_[Counter];
  Username->Caption = row.UserName;
  Name->Caption = row.RealName;
  // Rows without a course print only the user name and real name, whatever Course and the two
  // scores hold.
  Course->Caption = row.HasCourse ? row.Course : std::string();
  LastPost->Caption = row.HasCourse ? row.LastPost : std::string();
  BestPost->Caption = row.HasCourse ? row.BestPost : std::string();
  MoreData = true;
  ++Counter;
}

}  // namespace kestrel::player
