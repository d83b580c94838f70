// Small widgets in the manner of the class library's controls the player's
// windows are built from: a picture control that shows a (possibly animated)
// GIF from a file or from memory, and a flat speed button with a bitmap
// glyph.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

#include <memory>
#include <string>

class QMovie;
class QBuffer;

namespace kestrel::player {

// A picture control: shows a GIF (animated or not) or any picture Qt reads.
// SetFileName with a missing file leaves the picture as it was; a file that
// cannot be read as a picture empties the control. With AutoSize the control
// takes the picture's size.
class TGIFImage : public QLabel {
  Q_OBJECT
 public:
  explicit TGIFImage(QWidget *parent = nullptr);
  ~TGIFImage() override;

  bool AutoSize = false;
  // The file shown (a native path, or a path in the programs' form).
  void SetFileName(const std::string &fileName);
  const std::string &FileName() const { return fileName_; }
  // Shows a picture held in memory (the whole file's bytes). The picture is
  // decoded when the control first shows (an AutoSize control takes the
  // picture's size at once, from its header), so pictures of windows and
  // screens not yet shown cost nothing at start-up.
  void LoadFromStream(const std::string &bytes);
  void Clear();
  // No picture, or one that cannot be decoded.
  bool Empty() const;
  // Animation speed in percent of the file's own frame delays.
  void SetSpeed(int percent);

 signals:
  void clicked();
  void mousePressed(QMouseEvent *event);
  void mouseMoved(QMouseEvent *event);
  void mouseReleased(QMouseEvent *event);

 protected:
  void showEvent(QShowEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  void Decode();
  void ShowMovie(std::unique_ptr<QMovie> movie, std::unique_ptr<QBuffer> buffer);
  std::string fileName_;
  std::string undecoded_;  // the picture's bytes until it is decoded
  bool pending_ = false;
  int speed_ = 100;
  std::unique_ptr<QBuffer> buffer_;
  std::unique_ptr<QMovie> movie_;
  bool pressed_ = false;
};

// A flat speed button with a bitmap glyph. A glyph bitmap may hold several
// images side by side (NumGlyphs: up, disabled, down, held down); the
// colour of its bottom-left pixel is drawn transparent, as the class library
// does. Without a glyph the button draws its caption.
class TSpeedButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TSpeedButton(QWidget *parent = nullptr);

  // Loads the glyph from a bitmap file; false when the file cannot be read
  // as a picture (the glyph is left as it was).
  bool LoadGlyph(const std::string &fileName);
  // Takes a glyph bitmap already read (same transparency rule).
  void SetGlyphImage(const QImage &image);
  void SetGlyph(const QPixmap &glyph);
  const QPixmap &Glyph() const { return glyph_; }
  int NumGlyphs = 1;
  bool Flat = true;
  int Tag = 0;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  QPixmap glyph_;
  bool hover_ = false;
};

}  // namespace kestrel::player
