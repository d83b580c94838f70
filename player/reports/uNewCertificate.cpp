/*
 * Builds the one-page completion award as a report: a title band holds a heading, a rule and an
 * emblem, and a detail band holds the learner's name, the test title and the date. Bind stores the
 * test and user sources. Before each run, QuickRep1BeforePrint reads the learner's record into
 * file-scope state and resets the counter, and QuickRep1NeedData then gives the report exactly one
 * detail record. The emblem comes from a skin folder's bitmap or is drawn here; either way it is
 * fitted within 136 x 143 and reduced to 256 colours.
 */
#include "reports/uNewCertificate.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "Paths.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "reports/Report.h"

namespace kestrel::player {

TCertificate *Certificate = nullptr;

namespace {

// The certificate's row counter and the learner's record it prints, read
// before every run.
int32_t Counter = 0;
// Shared by the two report callbacks. BeforePrint clears and refills it for every run.
db::UserInfoStruct Learner;

// Matches the size of the image box that holds the emblem on the title band.
constexpr int kEmblemWidth = 136, kEmblemHeight = 143;

// A gold seal with a serrated rim and a star, above two ribbon tails.
QImage DrawnEmblem() {
  QImage image(kEmblemWidth, kEmblemHeight, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The centre sits above the image's middle, leaving the lower part free for the ribbon tails.
  const QPointF centre(68, 60);

  // Ribbon tails.
  const QColor ribbon(150, 24, 36), ribbonDark(110, 14, 24);
  // The tails are painted before the seal, so the seal covers their upper ends. The left tail uses
  // the lighter red.
  for (int side : {-1, 1}) {
    QPainterPath tail;
    tail.moveTo(centre + QPointF(side * 14, 20));
    tail.lineTo(centre + QPointF(side * 40, 80));
    tail.lineTo(centre + QPointF(side * 28, 74));
    tail.lineTo(centre + QPointF(side * 22, 88));
    tail.lineTo(centre + QPointF(side * 0, 30));
    tail.closeSubpath();
    p.fillPath(tail, side < 0 ? ribbon : ribbonDark);
  }

  // Serrated rim.
  QPainterPath rim;
  const int teeth = 28;
  // 2 * teeth + 1 points alternate between radius 58 and 52, spaced 360/56 degrees apart starting
  // at the top. The last point lands back on the first, closing a ring of 28 teeth.
  for (int i = 0; i <= 2 * teeth; ++i) {
    double a = M_PI * i / teeth - M_PI / 2;
    double r = (i % 2) ? 52 : 58;
    QPointF pt = centre + QPointF(std::cos(a) * r, std::sin(a) * r);
    if (i == 0) rim.moveTo(pt);
    else rim.lineTo(pt);
  }
  rim.closeSubpath();
  QRadialGradient gold(centre, 58, centre - QPointF(16, 16));
  gold.setColorAt(0, QColor(255, 236, 150));
  gold.setColorAt(0.6, QColor(222, 172, 48));
  gold.setColorAt(1, QColor(168, 118, 20));
  p.setPen(QPen(QColor(130, 90, 10), 1));
  p.setBrush(gold);
  p.drawPath(rim);

  // Inner rings.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(140, 96, 12), 2));
  p.drawEllipse(centre, 42, 42);
  p.setPen(QPen(QColor(255, 240, 180), 1));
  p.drawEllipse(centre, 38, 38);

  // Star.
  QPainterPath star;
  // Ten points spaced 36 degrees apart alternate between radius 30 and 13, giving a five-pointed
  // star with one point straight up.
  for (int i = 0; i < 10; ++i) {
    double a = M_PI * i / 5 - M_PI / 2;
    double r = (i % 2) ? 13 : 30;
    QPointF pt = centre + QPointF(std::cos(a) * r, std::sin(a) * r);
    if (i == 0) star.moveTo(pt);
    else star.lineTo(pt);
  }
  star.closeSubpath();
  p.setPen(QPen(QColor(120, 80, 8), 1));
  p.setBrush(QColor(250, 222, 110));
  p.drawPath(star);
  // Ends the painter before the image is returned.
  p.end();
  return image;
}

}  // namespace

QImage CertificateEmblem(const std::string &SkinFolder) {
  QImage image;
  // An empty folder, a path TryNativePath cannot give, or a file that fails to load all leave the
  // image null, so the drawn emblem is used instead.
  if (!SkinFolder.empty()) {
    if (std::optional<std::string> file = TryNativePath(SkinFolder + "emblem.bmp"))
      image.load(QString::fromStdString(*file));
  }
  if (image.isNull()) image = DrawnEmblem();
  // Only larger images are scaled, and their proportions are kept: 272 x 200 becomes 136 x 100.
  // Smaller images keep their size.
  if (image.width() > kEmblemWidth || image.height() > kEmblemHeight)
    image = image.scaled(kEmblemWidth, kEmblemHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // Converts to indexed 256-colour form, dithering where colours must be merged.
  return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::PreferDither);
}

// Replaces the drawn emblem the constructor put in.
void TCertificate::SetSkinFolder(const std::string &SkinFolder) { QRImage1->Picture = CertificateEmblem(SkinFolder); }

TCertificate::TCertificate(QWidget *parent) : QWidget(parent) {
  setObjectName("Certificate");
  QuickRep1 = new TQuickRep(this);
  QuickRep1->ReportTitle = "Certificate";
  QuickRep1->Orientation = QPageLayout::Landscape;

  QRBand1 = QuickRep1->AddBand("QRBand1", TQRBandType::Title, 332);
  QRLabel1 = new TQRLabel(QRBand1, "QRLabel1", "Completion Award");
  QRLabel1->Font = {"Times New Roman", 48, false, true};
  QRLabel1->AlignToBand = true;
  QRLabel1->SetBounds(0, 80, 0, 72);
  QRShape1 = new TQRShape(QRBand1, "QRShape1", TQRShapeType::HorLine);
  QRShape1->SetBounds(198, 157, 559, 3);
  QRImage1 = new TQRImage(QRBand1, "QRImage1");
  QRImage1->Center = true;
  QRImage1->SetBounds(413, 175, 136, 143);
  // Starts with the drawn emblem until SetSkinFolder supplies another.
  QRImage1->Picture = CertificateEmblem();

  QRBand3 = QuickRep1->AddBand("QRBand3", TQRBandType::Detail, 354);
  QRLabel2 = new TQRLabel(QRBand3, "QRLabel2", "Brightmoor, Inc. proudly presents this award to:");
  QRLabel2->Font = {"Times New Roman", 16};
  QRLabel2->SetBounds(194, 36, 0, 25);
  Name = new TQRLabel(QRBand3, "Name");
  Name->Font.Size = 28;
  Name->Font.Bold = Name->Font.Italic = true;
  Name->AlignToBand = true;
  Name->SetBounds(0, 75, 0, 43);
  QRLabel3 = new TQRLabel(QRBand3, "QRLabel3",
                          "For the successful completion of the training and testing requirements for the "
                          "following Brightmoor program:");
  // In the face of the line above it: in the report's Arial the text needs a
  // third line, which runs into the course title.
  QRLabel3->Font = {"Times New Roman", 16};
  QRLabel3->AutoSize = false;
  QRLabel3->WordWrap = true;
  QRLabel3->SetBounds(193, 139, 499, 58);
  Course = new TQRLabel(QRBand3, "Course");
  Course->Font.Size = 28;
  Course->Font.Bold = Course->Font.Italic = true;
  Course->AlignToBand = true;
  Course->SetBounds(0, 213, 0, 43);
  QRSysData1 = new TQRSysData(QRBand3, "QRSysData1", TQRSysDataType::Date);
  QRSysData1->Font = {"Times New Roman", 12};
  QRSysData1->Alignment = TQRAlignment::Center;
  QRSysData1->SetBounds(799, 278, 33, 19);
  QRShape2 = new TQRShape(QRBand3, "QRShape2", TQRShapeType::HorLine);
  QRShape2->SetBounds(751, 296, 129, 3);
  QRLabel4 = new TQRLabel(QRBand3, "QRLabel4", "Date");
  QRLabel4->Font.Size = 16;
  QRLabel4->SetBounds(799, 305, 0, 25);

  // BeforePrint resets the state that NeedData reads, so a second run prints the same single
  // record again.
  QuickRep1->BeforePrint = [this](bool &PrintReport) { QuickRep1BeforePrint(PrintReport); };
  QuickRep1->NeedData = [this](bool &MoreData) { QuickRep1NeedData(MoreData); };
}

TCertificate::~TCertificate() = default;

void TCertificate::Bind(db::TTesting *Testing, db::TUser *User, int32_t UserId) {
  testing_ = Testing;
  user_ = User;
  userId_ = UserId;
}

void TCertificate::QuickRep1BeforePrint(bool &) {
  // Learner is reset first so that no field survives from an earlier run. Without a user source,
  // the name prints as a lone space.
  Learner = db::UserInfoStruct();
  Learner.ID = userId_;
  if (user_) user_->GetUser(Learner);
  Counter = 0;
}

void TCertificate::QuickRep1NeedData(bool &MoreData) {
  // Each run prints the detail band once: the first call fills the captions and sets Counter to 1,
  // and the next call returns MoreData false.
  if (Counter == 1) {
    MoreData = false;
    return;
  }
  Name->Caption = Learner.FirstName + " " + Learner.LastName;
  // Without a bound test, the course prints empty.
  Course->Caption = testing_ ? testing_->OpenInfo.Title : std::string();
  MoreData = true;
  Counter = 1;
}

}  // namespace kestrel::player
