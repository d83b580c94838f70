/*
 * Plays one simulation file in a widget: Load reads and checks every frame's picture up front,
 * then ShowFrame, mousePressEvent and TextEntered step through the frames until FrameDone or
 * WrongAttempt raises a result. Only the current frame's picture is kept decoded in shown_, and
 * sizes_ holds every frame's picture size for layout and hit tests. Each host event goes through
 * Post, which queues it on the event loop. Result events also go through PostResult, which drops
 * them once loads_ has moved on. Fail resets the control to the CannotShow state from any point in
 * loading or playing.
 */
#include "controls/bmtest_TLB.h"

#include <QBuffer>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <map>

#include "Codec.h"
#include "Paths.h"

namespace kestrel::player {

namespace {

// A picture of the file, read through Qt's image readers with the
// simulation's limit on the decoded size (so a lying header cannot make the
// reader allocate more either).
class PictureReader {
 public:
  explicit PictureReader(const std::string &bytes)
      : data_(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))), buffer_(&data_) {
    buffer_.open(QIODevice::ReadOnly);
    reader_.setDevice(&buffer_);
    // setAllocationLimit takes megabytes, so the pixel limit becomes bytes at 4 per pixel, then
    // whole megabytes plus one to cover the rounding down; a limit of 1,000,000 pixels gives
    // 4,000,000 bytes, 3 MB, then 4.
    reader_.setAllocationLimit(static_cast<int>(kMaxSimulationPicturePixels * 4 / (1024 * 1024) + 1));
  }
  // The size its header announces; invalid when the format does not tell.
  QSize Size() { return reader_.size(); }
  QImage Read() { return reader_.read(); }

 private:
  QByteArray data_;
  QBuffer buffer_;
  QImageReader reader_;
};

bool TooLarge(const QSize &size) {
  // Both sides are widened to 64 bits before multiplying, so two large int dimensions cannot
  // overflow the product.
  return uint64_t(size.width()) * uint64_t(size.height()) > kMaxSimulationPicturePixels;
}

std::string TrimBlanks(const std::string &s) {
  // Only spaces and tabs count as blanks; " ab\t" becomes "ab", and an all-blank string becomes
  // empty.
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

TBmTesting::TBmTesting(QWidget *parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  edit_ = new QLineEdit(this);
  edit_->hide();
  // Keys typed into the text field are consumed by it, so the filter is what lets ReportKey see
  // them.
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::returnPressed, this, [this] { TextEntered(); });
  // OnCreate reaches a host that assigns it right after construction.
  Post([this] {
    if (OnCreate) OnCreate(this);
  });
}

TBmTesting::~TBmTesting() {
  if (OnDestroy) OnDestroy(this);
}

void TBmTesting::Post(std::function<void()> call) {
  // The context object drops the call when the control is destroyed first.
  QTimer::singleShot(0, this, std::move(call));
}

void TBmTesting::PostNotify(const TNotifyEvent &handler) {
  if (!handler) return;
  Post([this, handler] { handler(this); });
}

void TBmTesting::PostResult(std::function<void()> call) {
  // The load counter is captured when the event is raised; if Load runs before the queued call
  // does, the counts differ and the call is dropped.
  const uint64_t load = loads_;
  Post([this, load, call = std::move(call)] {
    if (load == loads_) call();
  });
}

// ---------------------------------------------------------------- properties

void TBmTesting::SetFileName(const std::string &value) {
  fileName_ = value;
  Load();
}

void TBmTesting::SetAxBorderStyle(TxActiveFormBorderStyle value) {
  axBorderStyle_ = value;
  update();
}

void TBmTesting::SetColor(TColor value) {
  color_ = value;
  update();
}

void TBmTesting::SetCursor(int16_t value) {
  cursor_ = value;
  setCursor(QCursor(CursorShapeFor(value)));
}

void TBmTesting::SetBackgroundGraphic(const std::string &value) {
  backgroundGraphic_ = value;
  backgroundImage_ = LoadControlPicture(value);
  update();
}

// ------------------------------------------------------------------ loading

void TBmTesting::Load() {
  // Bumping the counter first is what cancels every result still queued for the previous file.
  ++loads_;
  sim_ = Simulation();
  sizes_.clear();
  shown_ = QImage();
  shownPicture_.clear();
  frame_ = 0;
  loadError_.clear();
  edit_->hide();
  edit_->clear();
  // A Done state on a typed last frame left the field read-only; a new load must undo that.
  edit_->setReadOnly(false);
  update();
  if (fileName_.empty()) {
    state_ = State::Empty;
    return;
  }

  std::string pathError;
  std::optional<std::string> native = TryNativePath(fileName_, &pathError);
  if (!native) {
    // A path that cannot be turned into a native one is reported like a missing file, as
    // sftUnreadable.
    Fail(SimReadStatus::Missing, pathError, 0);
    return;
  }
  SimReadResult read = ReadSimulation(*native);
  if (read.Status != SimReadStatus::Ok) {
    Fail(read.Status, read.Error, read.Version);
    return;
  }

  // Every picture is decoded once now, so a bad one is reported at once
  // rather than halfway through the learner's attempt; only the first is
  // kept, the others are decoded again when their frame is shown.
  std::map<std::string, QSize> sizes;
  uint64_t pixels = 0;
  for (size_t i = 0; i < read.Sim.Frames.size(); ++i) {
    const SimulationFrame &f = read.Sim.Frames[i];
    // Frames that share a picture name are checked and decoded only once; later frames reuse the
    // recorded size.
    auto it = sizes.find(f.Picture);
    if (it == sizes.end()) {
      PictureReader reader(f.PictureData);
      const QSize announced = reader.Size();
      // The header size is checked before decoding so an oversized picture is refused without
      // allocating it; formats that do not announce a size are checked after decoding instead.
      if (announced.isValid() && TooLarge(announced)) {
        Fail(SimReadStatus::Damaged,
             "picture \"" + f.Picture + "\" is " + std::to_string(announced.width()) + " x " +
                 std::to_string(announced.height()) + " pixels, more than a simulation may show",
             read.Version);
        return;
      }
      // The running total of distinct pictures is checked before decoding as well, then again at
      // 181 with the real decoded size.
      if (announced.isValid() && pixels + uint64_t(announced.width()) * uint64_t(announced.height()) >
                                     kMaxSimulationPixels) {
        Fail(SimReadStatus::Damaged,
             "the pictures together hold more than " + std::to_string(kMaxSimulationPixels) + " pixels",
             read.Version);
        return;
      }
      QImage image = reader.Read();
      if (image.isNull() || TooLarge(image.size())) {
        Fail(SimReadStatus::Damaged, "picture \"" + f.Picture + "\" cannot be decoded", read.Version);
        return;
      }
      const QSize size = image.size();
      pixels += uint64_t(size.width()) * uint64_t(size.height());
      if (pixels > kMaxSimulationPixels) {
        Fail(SimReadStatus::Damaged,
             "the pictures together hold more than " + std::to_string(kMaxSimulationPixels) + " pixels",
             read.Version);
        return;
      }
      if (i == 0) {
        shown_ = std::move(image);
        shownPicture_ = f.Picture;
      }
      it = sizes.emplace(f.Picture, size).first;
    }
    const QSize &size = it->second;
    const SimRegion &r = f.Region;
    // Left plus Width is summed in 64 bits so large region values cannot wrap and pass the check.
    if (int64_t(r.Left) + r.Width > size.width() || int64_t(r.Top) + r.Height > size.height()) {
      Fail(SimReadStatus::Damaged,
           "frame " + std::to_string(i + 1) + ": the region lies outside its picture", read.Version);
      return;
    }
    sizes_.push_back(size);
  }
  // sim_ is filled only after every frame has passed, so a failed load never leaves a partial
  // simulation in place.
  sim_ = std::move(read.Sim);
  state_ = State::Running;
  ShowFrame();
}

bool TBmTesting::DecodeShownPicture() {
  const SimulationFrame &f = sim_.Frames[static_cast<size_t>(frame_)];
  if (f.Picture == shownPicture_ && !shown_.isNull()) return true;
  // Releasing the old picture first means two decoded pictures are never held at once.
  shown_ = QImage();  // the old picture goes before the new one is made
  shownPicture_.clear();
  QImage image = PictureReader(f.PictureData).Read();
  // The size recorded at load must match; a failed decode yields a null image, which cannot match
  // a size that passed the load checks.
  if (image.size() != sizes_[static_cast<size_t>(frame_)]) return false;
  shown_ = std::move(image);
  shownPicture_ = f.Picture;
  return true;
}

void TBmTesting::Fail(SimReadStatus status, const std::string &error, int32_t version) {
  sim_ = Simulation();
  sizes_.clear();
  shown_ = QImage();
  shownPicture_.clear();
  state_ = State::CannotShow;
  loadError_ = error;
  update();
  if (status == SimReadStatus::NewerVersion) {
    if (OnIncorrectVersion) {
      // The handler is copied when the event is raised, so reassigning the member later does not
      // change which handler the queued call runs; Continue is always passed as 0.
      auto handler = OnIncorrectVersion;
      PostResult([this, handler, version] { handler(this, 0, version); });
    }
    return;
  }
  // Missing maps to sftUnreadable and NotSimulation to sftNotSimulation; every other status maps
  // to sftDamaged.
  const int32_t fileType = status == SimReadStatus::Missing         ? sftUnreadable
                           : status == SimReadStatus::NotSimulation ? sftNotSimulation
                                                                    : sftDamaged;
  if (OnIncorrectFileType) {
    auto handler = OnIncorrectFileType;
    PostResult([this, handler, fileType] { handler(this, 0, fileType); });
  }
}

// ------------------------------------------------------------------ playing

QRect TBmTesting::PictureRect() const {
  if (state_ == State::CannotShow || state_ == State::Empty || sizes_.empty()) return QRect();
  // The frame index is clamped to the last frame for safety when used as an index.
  QSize size = sizes_[static_cast<size_t>(std::min<int32_t>(frame_, FrameCount() - 1))];
  // The picture is only ever scaled down: an 800 x 600 picture in a 400 x 400 control becomes 400
  // x 300 and is placed at (0, 50).
  if (size.width() > width() || size.height() > height()) {
    size.scale(std::max(1, width()), std::max(1, height()), Qt::KeepAspectRatio);
    // Scaling a very thin picture can round one side to 0; this keeps the rectangle at least 1 x
    // 1.
    size = size.expandedTo(QSize(1, 1));
  }
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QPoint TBmTesting::WidgetPoint(int32_t x, int32_t y) const {
  QRect target = PictureRect();
  // With nothing drawn, picture coordinates are returned unchanged.
  if (target.isEmpty()) return QPoint(x, y);
  const QSize &image = sizes_[static_cast<size_t>(std::min<int32_t>(frame_, FrameCount() - 1))];
  // With the example rectangle (0, 50, 400 x 300) for an 800 x 600 picture, the picture point
  // (200, 100) maps to (0 + 200*400/800, 50 + 100*300/600) = (100, 100).
  return QPoint(target.left() + int(int64_t(x) * target.width() / image.width()),
                target.top() + int(int64_t(y) * target.height() / image.height()));
}

void TBmTesting::ShowFrame() {
  // The field is hidden first, so it only reappears on a type frame.
  edit_->hide();
  if (state_ == State::Running && !DecodeShownPicture()) {
    const SimulationFrame &f = sim_.Frames[static_cast<size_t>(frame_)];
    Fail(SimReadStatus::Damaged, "picture \"" + f.Picture + "\" cannot be decoded", sim_.Version);
    return;
  }
  if (state_ == State::Running && sim_.Frames[static_cast<size_t>(frame_)].Action == SimAction::Type) {
    edit_->clear();
    PlaceTextField();
    edit_->show();
    edit_->setFocus();
  }
  update();
}

void TBmTesting::PlaceTextField() {
  if ((state_ != State::Running && state_ != State::Done) || sim_.Frames.empty()) return;
  const SimRegion &r = sim_.Frames[static_cast<size_t>(frame_)].Region;
  QPoint topLeft = WidgetPoint(r.Left, r.Top);
  QPoint bottomRight = WidgetPoint(r.Left + r.Width, r.Top + r.Height);
  // QRect built from two corners includes the bottom-right corner, so one is taken off to cover
  // exactly the region's width and height.
  edit_->setGeometry(QRect(topLeft, bottomRight - QPoint(1, 1)));
}

void TBmTesting::FrameDone() {
  if (frame_ + 1 < FrameCount()) {
    ++frame_;
    ShowFrame();
    return;
  }
  // In Done, mouse presses and Enter are ignored until the next Load.
  state_ = State::Done;
  // A last frame typed right keeps its text in the box, where the learner
  // typed it; nothing more can be typed there.
  if (sim_.Frames[static_cast<size_t>(frame_)].Action == SimAction::Type) edit_->setReadOnly(true);
  else edit_->hide();
  update();
  if (OnCorrect) {
    auto handler = OnCorrect;
    PostResult([this, handler] { handler(this); });
  }
}

void TBmTesting::WrongAttempt() {
  if (OnIncorrect) {
    auto handler = OnIncorrect;
    // The frame is captured now, so the handler gets the frame where the mistake was made.
    const int32_t frame = frame_;
    PostResult([this, handler, frame] { handler(this, frame); });
  }
}

void TBmTesting::TextEntered() {
  if (state_ != State::Running) return;
  const SimulationFrame &f = sim_.Frames[static_cast<size_t>(frame_)];
  if (f.Action != SimAction::Type) return;
  // Both texts go through ToAnsi and blank trimming before an exact, case-sensitive compare.
  if (TrimBlanks(ToAnsi(edit_->text())) == TrimBlanks(f.Text)) {
    FrameDone();
  } else {
    // Selecting the wrong text lets the learner's next keystroke replace it.
    edit_->selectAll();
    WrongAttempt();
  }
}

// ------------------------------------------------------------------- events

void TBmTesting::mousePressEvent(QMouseEvent *event) {
  // Recorded before any other check, so mouseDoubleClickEvent can tell whether a load happened
  // since this press.
  pressLoad_ = loads_;
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton || state_ != State::Running) return;
  const SimulationFrame &f = sim_.Frames[static_cast<size_t>(frame_)];
  if (f.Action != SimAction::Click) {
    // On a type frame a click anywhere hands focus back to the text field and counts as nothing.
    edit_->setFocus();
    return;
  }
  const QRect target = PictureRect();
  const QPoint pos = event->position().toPoint();
  const QSize &image = sizes_[static_cast<size_t>(frame_)];
  bool hit = false;
  if (target.contains(pos)) {
    // This reverses WidgetPoint: in the example above, the control point (100, 100) maps back to
    // the picture point (200, 100).
    const int64_t x = int64_t(pos.x() - target.left()) * image.width() / target.width();
    const int64_t y = int64_t(pos.y() - target.top()) * image.height() / target.height();
    hit = f.Region.Contains(static_cast<int32_t>(x), static_cast<int32_t>(y));
  }
  if (hit) {
    FrameDone();
  } else {
    WrongAttempt();
  }
}

void TBmTesting::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    // OnClick follows any left release inside the control, whatever the simulation's state.
    PostNotify(OnClick);
  }
}

void TBmTesting::mouseDoubleClickEvent(QMouseEvent *event) {
  // The second press of a double click is a click of its own on the
  // simulation, as a learner would expect from the screen it imitates;
  // but not on a file set after the first press (the host moved on to the
  // next question in between), which the learner has not seen yet.
  if (pressLoad_ == loads_) mousePressEvent(event);
  if (event->button() == Qt::LeftButton) PostNotify(OnDblClick);
}

void TBmTesting::ReportKey(const QString &text) {
  if (!OnKeyPress || text.isEmpty()) return;
  // Only the first character is reported, and only if it has an ANSI form.
  const std::string ansi = ToAnsi(text.left(1));
  if (ansi.empty()) return;
  auto handler = OnKeyPress;
  // The byte goes through unsigned char, so codes 128 to 255 stay positive in the int16 key.
  const int16_t key = static_cast<unsigned char>(ansi[0]);
  Post([this, handler, key] { handler(this, key); });
}

void TBmTesting::keyPressEvent(QKeyEvent *event) {
  ReportKey(event->text());
  QWidget::keyPressEvent(event);
}

bool TBmTesting::eventFilter(QObject *watched, QEvent *event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    ReportKey(static_cast<QKeyEvent *>(event)->text());
  }
  // The base filter's result is returned, so the field still receives the key.
  return QWidget::eventFilter(watched, event);
}

void TBmTesting::focusInEvent(QFocusEvent *event) {
  QWidget::focusInEvent(event);
  PostNotify(OnActivate);
}

void TBmTesting::focusOutEvent(QFocusEvent *event) {
  QWidget::focusOutEvent(event);
  PostNotify(OnDeactivate);
}

void TBmTesting::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  PlaceTextField();
}

// ------------------------------------------------------------------ drawing

void TBmTesting::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // Layers go colour, background graphic, then either the grey notice or the frame picture, then
  // the border last so nothing covers it.
  p.fillRect(rect(), ColorFromTColor(color_, palette()));
  if (!backgroundImage_.isNull()) p.drawImage(rect(), backgroundImage_);

  if (state_ == State::CannotShow) {
    p.fillRect(rect(), QColor(128, 128, 128));
    p.setPen(Qt::white);
    QFont big = font();
    // The notice's text size follows the control's height: 120 pixels gives 10, clamped between 8
    // and 20.
    big.setPixelSize(std::clamp(height() / 12, 8, 20));
    p.setFont(big);
    p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("cannot show this simulation"));
  } else if (!shown_.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(PictureRect(), shown_);
  }

  if (axBorderStyle_ != afbNone) {
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    // Shrinking by one keeps the right and bottom lines inside the widget, since drawn lines
    // include their end pixel.
    QRect r = rect().adjusted(0, 0, -1, -1);
    if (axBorderStyle_ == afbSingle) {
      p.setPen(Qt::black);
      p.drawRect(r);
    } else {
      const bool raised = axBorderStyle_ == afbRaised;
      // Raised draws light on top and left and dark on bottom and right; sunken swaps the two.
      p.setPen(raised ? light : dark);
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(raised ? dark : light);
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
    }
  }
  // OnPaint is posted after every paint, so it arrives once the painter is finished.
  PostNotify(OnPaint);
}

}  // namespace kestrel::player
