/*
 * TGIFImage keeps a picture's bytes undecoded until the control is shown, or asked whether it is
 * empty. Decode then plays the bytes as a QMovie reading from a QBuffer the control owns, or falls
 * back to a still QImage. SetFileName and LoadFromStream supply the bytes, and Clear resets every
 * piece of state. TSpeedButton cuts its glyph into NumGlyphs equal strips, picks one strip per
 * state, and masks out the bottom-left pixel's colour.
 */
#include "controls/VclControls.h"

#include <QBitmap>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>

#include "Paths.h"

namespace kestrel::player {

namespace {

// A path in the programs' form or a native one, as a native file name.
QString NativeFile(const std::string &fileName) {
  // A path TryNativePath cannot convert becomes an empty name, which QFile::exists rejects and
  // QImage cannot load.
  return QString::fromStdString(TryNativePath(fileName).value_or(std::string()));
}

}  // namespace

TGIFImage::TGIFImage(QWidget *parent) : QLabel(parent) {
  setScaledContents(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

TGIFImage::~TGIFImage() = default;

void TGIFImage::SetFileName(const std::string &fileName) {
  QString native = NativeFile(fileName);
  // A missing file returns before fileName_ changes, so both the name and the picture stay as they
  // were.
  if (!QFile::exists(native)) return;
  // The name is stored before opening, so a failed open clears the picture but keeps the new name.
  fileName_ = fileName;
  QFile file(native);
  if (!file.open(QIODevice::ReadOnly)) {
    Clear();
    return;
  }
  QByteArray bytes = file.readAll();
  LoadFromStream(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void TGIFImage::LoadFromStream(const std::string &bytes) {
  Clear();
  undecoded_ = bytes;
  pending_ = true;
  if (AutoSize) {
    QBuffer header;
    header.setData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    header.open(QIODevice::ReadOnly);
    // QImageReader reads only the header to find the size; no frames are decoded here.
    const QSize size = QImageReader(&header).size();
    if (size.isValid()) resize(size);
  }
  // A control that is already visible decodes at once; otherwise showEvent does it.
  if (isVisible()) Decode();
}

void TGIFImage::showEvent(QShowEvent *event) {
  Decode();
  QLabel::showEvent(event);
}

void TGIFImage::Decode() {
  if (!pending_) return;
  // Clearing pending_ first makes later shows and Empty calls do nothing until new bytes arrive.
  pending_ = false;
  const std::string bytes = std::move(undecoded_);
  undecoded_.clear();
  auto buffer = std::make_unique<QBuffer>();
  buffer->setData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  buffer->open(QIODevice::ReadOnly);
  // The movie reads from the buffer, so both are kept as members. buffer_ is declared before
  // movie_, so the movie is destroyed first.
  auto movie = std::make_unique<QMovie>(buffer.get());
  if (!movie->isValid()) {
    // Not an animation Qt can play: a still picture, or nothing.
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), static_cast<int>(bytes.size()));
    movie_.reset();
    buffer_.reset();
    if (image.isNull()) {
      Clear();
      return;
    }
    setPixmap(QPixmap::fromImage(image));
    if (AutoSize) resize(image.size());
    return;
  }
  ShowMovie(std::move(movie), std::move(buffer));
}

void TGIFImage::ShowMovie(std::unique_ptr<QMovie> movie, std::unique_ptr<QBuffer> buffer) {
  // The label drops the old movie before the unique_ptrs replace it, so it never points at a
  // deleted movie.
  setMovie(nullptr);
  movie_ = std::move(movie);
  buffer_ = std::move(buffer);
  // CacheAll keeps the decoded frames, so looping does not read the buffer again.
  movie_->setCacheMode(QMovie::CacheAll);
  movie_->setSpeed(speed_);
  // Jumping to frame 0 gives a current image whose size AutoSize can use.
  movie_->jumpToFrame(0);
  QSize size = movie_->currentImage().size();
  setMovie(movie_.get());
  // A single-frame movie shows its one frame without starting playback.
  if (movie_->frameCount() != 1) movie_->start();
  if (AutoSize && size.isValid()) resize(size);
}

void TGIFImage::Clear() {
  pending_ = false;
  undecoded_.clear();
  setMovie(nullptr);
  movie_.reset();
  buffer_.reset();
  QLabel::clear();
}

bool TGIFImage::Empty() const {
  // Whether a picture not shown yet can be decoded is known once it is.
  const_cast<TGIFImage *>(this)->Decode();
  return !movie_ && pixmap().isNull();
}

void TGIFImage::SetSpeed(int percent) {
  speed_ = percent;
  if (movie_) movie_->setSpeed(percent);
}

void TGIFImage::mousePressEvent(QMouseEvent *event) {
  pressed_ = true;
  emit mousePressed(event);
}

void TGIFImage::mouseMoveEvent(QMouseEvent *event) { emit mouseMoved(event); }

void TGIFImage::mouseReleaseEvent(QMouseEvent *event) {
  emit mouseReleased(event);
  // clicked fires only when the press began on this control and the release lands inside it.
  if (pressed_ && rect().contains(event->position().toPoint())) emit clicked();
  pressed_ = false;
}

TSpeedButton::TSpeedButton(QWidget *parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

bool TSpeedButton::LoadGlyph(const std::string &fileName) {
  QImage image(NativeFile(fileName));
  if (image.isNull()) return false;
  SetGlyphImage(image);
  return true;
}

void TSpeedButton::SetGlyphImage(const QImage &image) {
  if (image.isNull()) return;
  QPixmap pixmap = QPixmap::fromImage(image);
  // The bottom-left pixel's colour is the transparent one.
  QColor transparent = image.pixelColor(0, image.height() - 1);
  pixmap.setMask(pixmap.createMaskFromColor(transparent, Qt::MaskInColor));
  SetGlyph(pixmap);
}

void TSpeedButton::SetGlyph(const QPixmap &glyph) {
  glyph_ = glyph;
  update();
}

QSize TSpeedButton::sizeHint() const {
  if (glyph_.isNull()) return QSize(60, 24);
  // For example, a 96-pixel glyph with NumGlyphs 4 gives a 24-pixel-wide button.
  return QSize(glyph_.width() / std::max(1, NumGlyphs), glyph_.height());
}

void TSpeedButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const bool down = isDown() || isChecked();
  if (!glyph_.isNull()) {
    int count = std::max(1, NumGlyphs);
    int w = glyph_.width() / count;
    int index = 0;
    // Strip 1 is used when disabled if there are at least two strips, and strip 2 when down if
    // there are at least three; otherwise strip 0 is used.
    if (!isEnabled() && count > 1) index = 1;
    else if (down && count > 2) index = 2;
    QRect source(index * w, 0, w, glyph_.height());
    QPoint at((width() - w) / 2, (height() - glyph_.height()) / 2);
    // Without a down strip, pressing shifts the glyph one pixel down and right instead.
    if (down && count <= 2) at += QPoint(1, 1);
    // A single glyph stands for every state: faded when disabled.
    if (!isEnabled() && count == 1) p.setOpacity(0.4);
    p.drawPixmap(at, glyph_, source);
    if (hover_ && isEnabled() && !down) {
      // A second, additive pass at low opacity brightens the glyph while hovered.
      p.setCompositionMode(QPainter::CompositionMode_Plus);
      p.setOpacity(0.12);
      p.drawPixmap(at, glyph_, source);
    }
    return;
  }
  // A flat button without a glyph draws its outline only while hovered or down.
  if (!Flat || hover_ || down) {
    p.setPen(QColor(255, 255, 255, down ? 60 : 140));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Mid));
  p.drawText(rect().translated(down ? 1 : 0, down ? 1 : 0), Qt::AlignCenter, text());
}

void TSpeedButton::enterEvent(QEnterEvent *event) {
  hover_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TSpeedButton::leaveEvent(QEvent *event) {
  hover_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace kestrel::player
