// TAboutSkin: the about-skin box: the skin's picture with an optional link
// hot spot.
#pragma once

#include <QDialog>

#include <string>

class QLabel;

namespace kestrel::player {

class TGIFImage;

// The link address an about-skin box without its own shows.
inline constexpr const char kDefaultLinkAddress[] = "https://kestrel.example.org/skins/";

class TAboutSkin : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutSkin(QWidget *parent = nullptr);
  TGIFImage *Background = nullptr;
  QLabel *Link = nullptr;
  std::string LinkAddress;
  void FormShow();
  void BackgroundClick() { close(); }
  // Opens LinkAddress when it is an http or https address.
  void LinkClick();

 protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
};
extern TAboutSkin *AboutSkin;

}  // namespace kestrel::player
