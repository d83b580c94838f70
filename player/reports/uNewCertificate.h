// TCertificate: the one-page completion award for a passed closed-book
// test. Created once at start-up and reached through the global reference
// Certificate; each preview runs the report afresh.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <string>

namespace kestrel::db {
class TTesting;
class TUser;
}  // namespace kestrel::db

namespace kestrel::player {

class TQuickRep;
class TQRBand;
class TQRImage;
class TQRLabel;
class TQRShape;
class TQRSysData;

// The certificate's emblem, at most 136 x 143, in 256 colours: the skin's
// "emblem.bmp" in SkinFolder (a folder in the programs' path form, ending
// in "\\"), scaled down to fit when larger; without one, an emblem drawn
// here.
QImage CertificateEmblem(const std::string &SkinFolder = "");

class TCertificate : public QWidget {
  Q_OBJECT
 public:
  explicit TCertificate(QWidget *parent = nullptr);
  ~TCertificate() override;

  // What the report reads: the open test and the learner's user record.
  // Not owned.
  void Bind(db::TTesting *Testing, db::TUser *User, int32_t UserId);
  // Takes the emblem from this skin folder.
  void SetSkinFolder(const std::string &SkinFolder);

  void QuickRep1BeforePrint(bool &PrintReport);
  void QuickRep1NeedData(bool &MoreData);

  TQuickRep *QuickRep1 = nullptr;
  TQRBand *QRBand1 = nullptr;  // title
  TQRLabel *QRLabel1 = nullptr;
  TQRShape *QRShape1 = nullptr;
  TQRImage *QRImage1 = nullptr;
  TQRBand *QRBand3 = nullptr;  // detail
  TQRLabel *QRLabel2 = nullptr, *Name = nullptr, *QRLabel3 = nullptr, *Course = nullptr, *QRLabel4 = nullptr;
  TQRSysData *QRSysData1 = nullptr;
  TQRShape *QRShape2 = nullptr;

 private:
  db::TTesting *testing_ = nullptr;
  db::TUser *user_ = nullptr;
  int32_t userId_ = 0;
};

extern TCertificate *Certificate;

}  // namespace kestrel::player
