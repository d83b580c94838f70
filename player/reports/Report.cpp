#include "reports/Report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "Codec.h"

namespace kestrel::player {

namespace {

constexpr double kPixelsPerInch = 96;

// A 96-dpi device to measure text on, so text is laid out the same on every
// output whatever its resolution.
const QPaintDevice &MeasureDevice() {
  static const QImage image = [] {
    QImage i(1, 1, QImage::Format_RGB32);
    i.setDotsPerMeterX(static_cast<int>(std::lround(kPixelsPerInch / 0.0254)));
    i.setDotsPerMeterY(static_cast<int>(std::lround(kPixelsPerInch / 0.0254)));
    return i;
  }();
  return image;
}

QFont BaseFont(const TQRFont &font) {
  QFont f(FromAnsi(font.Name));
  f.setBold(font.Bold);
  f.setItalic(font.Italic);
  f.setKerning(false);
  return f;
}

// The font to measure with (sizes in points at 96 dpi).
QFont MeasureFont(const TQRFont &font) {
  QFont f = BaseFont(font);
  f.setPointSizeF(font.Size);
  return f;
}

// The font to draw with on a painter that is scaled to 96 pixels per inch:
// the device resolves points at its own resolution, and the scale applies
// on top of that.
QFont PaintFont(const TQRFont &font, const QPainter &painter) {
  QFont f = BaseFont(font);
  const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
  f.setPointSizeF(font.Size * kPixelsPerInch / (dpi > 0 ? dpi : 96));
  return f;
}

// Measuring is asked for every control of every row: the metrics of each
// font are made once.
const QFontMetricsF &Metrics(const TQRFont &font) {
  using Key = std::tuple<std::string, double, bool, bool>;
  static std::map<Key, QFontMetricsF> cache;
  Key key{font.Name, font.Size, font.Bold, font.Italic};
  auto it = cache.find(key);
  if (it == cache.end())
    it = cache.emplace(key, QFontMetricsF(MeasureFont(font), const_cast<QPaintDevice *>(&MeasureDevice()))).first;
  return it->second;
}

// The rectangle text of a control takes: its left edge and width by
// alignment and auto size, within a band `bandWidth` wide.
QRectF TextBox(const TQRPrintable &c, double textWidth, bool autoSize, double bandWidth, double height) {
  double left = c.Left, width = c.Width;
  if (c.AlignToBand) {
    width = std::max(textWidth, 1.0);
    left = (bandWidth - width) / 2;
  } else if (autoSize) {
    switch (c.Alignment) {
      case TQRAlignment::Left: width = textWidth; break;
      case TQRAlignment::Right:
        left = c.Left + c.Width - textWidth;
        width = textWidth;
        break;
      case TQRAlignment::Center:
        left = c.Left + (c.Width - textWidth) / 2;
        width = textWidth;
        break;
    }
  }
  return QRectF(left, c.Top, width, height);
}

Qt::Alignment HAlign(TQRAlignment a) {
  switch (a) {
    case TQRAlignment::Right: return Qt::AlignRight;
    case TQRAlignment::Center: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

// Text broken into the lines it prints as within `width`: at word
// boundaries, and inside a word only where the word alone is wider than the
// width, so nothing runs past the box or is cut. The lines are made once,
// on the measuring device, and printed as they are on every output: a
// device whose metrics differ slightly cannot wrap the text into more lines
// than its band was given.
QString Wrapped(const TQRFont &font, const QString &text, double width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QFontMetricsF &m = Metrics(font);
  QStringList lines;
  for (const QString &paragraph : text.split(QChar('\n'))) {
    // Most values fit on one line: measured without a layout.
    if (paragraph.isEmpty() || m.horizontalAdvance(paragraph) <= width) {
      lines << paragraph;
      continue;
    }
    QTextLayout layout(paragraph, MeasureFont(font), const_cast<QPaintDevice *>(&MeasureDevice()));
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(std::max(width, 1.0));
      // The blank a line breaks at is not part of what it shows.
      QString shown = paragraph.mid(line.textStart(), line.textLength());
      while (!shown.isEmpty() && shown.back().isSpace()) shown.chop(1);
      lines << shown;
    }
    layout.endLayout();
  }
  return lines.join(QChar('\n'));
}

// The height of text already broken into lines.
double LinesHeight(const TQRFont &font, const QString &lines) {
  if (lines.isEmpty()) return 0;
  return Metrics(font).boundingRect(QRectF(0, 0, 1, 1e6), Qt::AlignLeft, lines).height();
}

void DrawText(QPainter &painter, const TQRFont &font, const QRectF &box, int flags, const QString &text) {
  painter.setFont(PaintFont(font, painter));
  painter.setPen(font.Color);
  // Drawn unclipped: a box only places the text, as on the report forms.
  QRectF r = box;
  r.setWidth(std::max(r.width(), 1.0));
  painter.drawText(r, flags | Qt::TextDontClip, text);
}

QString Joined(const std::vector<std::string> &lines) {
  QStringList list;
  for (const std::string &line : lines) list << FromAnsi(line);
  return list.join(QChar('\n'));
}

// Pages on a paged device: the first page is the device's own, every
// further one comes from newPage.
class DeviceTarget : public TQRPageTarget {
 public:
  explicit DeviceTarget(QPagedPaintDevice &device) : device_(device) {}
  QPainter *BeginPage(int32_t number) override {
    if (number == 1) {
      if (!painter_.begin(&device_)) return nullptr;
    } else {
      device_.newPage();
    }
    return &painter_;
  }
  void Finish() override {
    if (painter_.isActive()) painter_.end();
  }
  double Dpi() const override { return device_.logicalDpiY(); }

 private:
  QPagedPaintDevice &device_;
  QPainter painter_;
};

// Pages recorded as drawings, for the preview.
class PictureTarget : public TQRPageTarget {
 public:
  QPainter *BeginPage(int32_t) override {
    if (painter_.isActive()) painter_.end();
    pages.push_back(std::make_shared<QPicture>());
    painter_.begin(pages.back().get());
    return &painter_;
  }
  void Finish() override {
    if (painter_.isActive()) painter_.end();
  }
  double Dpi() const override { return pages.empty() ? 96 : pages.back()->logicalDpiY(); }
  std::vector<std::shared_ptr<QPicture>> pages;

 private:
  QPainter painter_;
};

}  // namespace

// ---- Printable controls -----------------------------------------------------

TQRPrintable::TQRPrintable(TQRBand *band, const char *name) : QObject(band) {
  setObjectName(name);
  if (band) {
    band->controls_.push_back(this);
    if (band->Report()) Font = band->Report()->Font;
  }
}

TQRBand *TQRPrintable::Band() const { return static_cast<TQRBand *>(parent()); }

void TQRPrintable::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
}

double TQRPrintable::NeededHeight(double) const { return Height; }

TQRLabel::TQRLabel(TQRBand *band, const char *name, const std::string &caption)
    : TQRPrintable(band, name), Caption(caption) {}

double TQRLabel::NeededHeight(double) const {
  if (!WordWrap) return std::max<double>(Height, Metrics(Font).height());
  return std::max<double>(Height, LinesHeight(Font, Wrapped(Font, FromAnsi(Caption), Width)));
}

void TQRLabel::Print(QPainter &painter, double bandWidth, const TQRRunInfo &) const {
  const QString text = FromAnsi(Caption);
  if (text.isEmpty()) return;
  if (WordWrap) {
    const QString lines = Wrapped(Font, text, Width);
    QRectF box(AlignToBand ? (bandWidth - Width) / 2 : Left, Top, Width, LinesHeight(Font, lines));
    DrawText(painter, Font, box, HAlign(Alignment) | Qt::AlignTop, lines);
    return;
  }
  const QFontMetricsF &m = Metrics(Font);
  if (!AutoSize && !AlignToBand) {
    // A label of fixed width shows what fits, cut with an ellipsis.
    const QString shown = m.elidedText(text, Qt::ElideRight, Width);
    DrawText(painter, Font, QRectF(Left, Top, Width, m.height()), HAlign(Alignment) | Qt::AlignTop, shown);
    return;
  }
  QRectF box = TextBox(*this, m.horizontalAdvance(text), AutoSize, bandWidth, m.height());
  DrawText(painter, Font, box, Qt::AlignLeft | Qt::AlignTop, text);
}

TQRMemo::TQRMemo(TQRBand *band, const char *name) : TQRPrintable(band, name) {}

QString TQRMemo::Shown() const {
  const QString text = Joined(Lines);
  return WordWrap ? Wrapped(Font, text, Width) : text;
}

double TQRMemo::NeededHeight(double) const {
  if (!AutoStretch) return Height;
  return std::max<double>(Height, LinesHeight(Font, Shown()));
}

void TQRMemo::Print(QPainter &painter, double, const TQRRunInfo &) const {
  const QString lines = Shown();
  if (lines.isEmpty()) return;
  QRectF box(Left, Top, Width, LinesHeight(Font, lines));
  DrawText(painter, Font, box, HAlign(Alignment) | Qt::AlignTop, lines);
}

TQRShape::TQRShape(TQRBand *band, const char *name, TQRShapeType shape) : TQRPrintable(band, name), Shape(shape) {}

void TQRShape::Print(QPainter &painter, double, const TQRRunInfo &) const {
  QPen pen(Qt::black);
  pen.setWidthF(PenWidth);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (Shape) {
    case TQRShapeType::HorLine: {
      double y = Top + Height / 2.0;
      painter.drawLine(QPointF(Left, y), QPointF(Left + Width, y));
      break;
    }
    case TQRShapeType::VertLine: {
      double x = Left + Width / 2.0;
      painter.drawLine(QPointF(x, Top), QPointF(x, Top + Height));
      break;
    }
    case TQRShapeType::Rectangle: painter.drawRect(QRectF(Left, Top, Width, Height)); break;
  }
}

TQRImage::TQRImage(TQRBand *band, const char *name) : TQRPrintable(band, name) {}

void TQRImage::Print(QPainter &painter, double, const TQRRunInfo &) const {
  if (Picture.isNull()) return;
  if (Center) {
    QRectF r(Left + (Width - Picture.width()) / 2.0, Top + (Height - Picture.height()) / 2.0, Picture.width(),
             Picture.height());
    painter.drawImage(r, Picture);
  } else {
    painter.drawImage(QRectF(Left, Top, Width, Height), Picture);
  }
}

TQRSysData::TQRSysData(TQRBand *band, const char *name, TQRSysDataType data) : TQRLabel(band, name), Data(data) {}

std::string TQRSysData::Value(const TQRRunInfo &info) const {
  QString v;
  switch (Data) {
    case TQRSysDataType::Date: v = info.Started.toString("MM/dd/yyyy"); break;
    case TQRSysDataType::Time: v = info.Started.toString("h:mm:ss AP"); break;
    case TQRSysDataType::DateTime: v = info.Started.toString("MM/dd/yyyy h:mm:ss AP"); break;
    case TQRSysDataType::PageNumber: v = QString::number(info.PageNumber); break;
    case TQRSysDataType::DetailCount: v = QString::number(info.DetailCount); break;
    case TQRSysDataType::ReportTitle:
      return Text + (Band() && Band()->Report() ? Band()->Report()->ReportTitle : std::string());
  }
  return Text + ToAnsi(v);
}

double TQRSysData::NeededHeight(double) const { return std::max<double>(Height, Metrics(Font).height()); }

void TQRSysData::Print(QPainter &painter, double bandWidth, const TQRRunInfo &info) const {
  const QString text = FromAnsi(Value(info));
  const QFontMetricsF &m = Metrics(Font);
  QRectF box = TextBox(*this, m.horizontalAdvance(text), true, bandWidth, m.height());
  DrawText(painter, Font, box, Qt::AlignLeft | Qt::AlignTop, text);
}

// ---- Bands ----------------------------------------------------------------------

TQRBand::TQRBand(TQuickRep *report, const char *name, TQRBandType type, int32_t height)
    : QObject(report), BandType(type), Height(height) {
  setObjectName(name);
}

TQuickRep *TQRBand::Report() const { return static_cast<TQuickRep *>(parent()); }

double TQRBand::PrintHeight(double bandWidth) const {
  double growth = 0;
  for (const TQRPrintable *c : controls_) {
    if (!c->Enabled) continue;
    growth = std::max(growth, c->NeededHeight(bandWidth) - c->Height);
  }
  return Height + growth;
}

void TQRBand::Print(QPainter &painter, double top, double bandWidth, const TQRRunInfo &info) const {
  painter.save();
  painter.translate(0, top);
  for (const TQRPrintable *c : controls_)
    if (c->Enabled) c->Print(painter, bandWidth, info);
  painter.restore();
}

// ---- The report -----------------------------------------------------------------

TQuickRep::TQuickRep(QObject *owner, const char *name) : QObject(owner) { setObjectName(name); }

TQuickRep::~TQuickRep() = default;

TQRBand *TQuickRep::AddBand(const char *name, TQRBandType type, int32_t height) {
  auto *band = new TQRBand(this, name, type, height);
  bands_.push_back(band);
  return band;
}

TQRBand *TQuickRep::AddChildBand(TQRBand *parent, const char *name, int32_t height) {
  TQRBand *band = AddBand(name, TQRBandType::Child, height);
  while (parent->ChildBand) parent = parent->ChildBand;
  parent->ChildBand = band;
  return band;
}

QPageLayout TQuickRep::PageLayout() const {
  return QPageLayout(QPageSize(QPageSize::Letter), Orientation, QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
}

QSizeF TQuickRep::PageSizePixels() const {
  QSizeF inches = PageLayout().fullRect(QPageLayout::Inch).size();
  return inches * kPixelsPerInch;
}

double TQuickRep::BandWidth() const { return PageSizePixels().width() - 2 * MarginPixels(); }

int32_t TQuickRep::Run(TQRPageTarget &target) {
  if (running_) return 0;  // a report does not run inside its own run
  running_ = true;
  TQRRunInfo info;
  info.Started = Clock ? Clock() : QDateTime::currentDateTime();
  bool printReport = true;
  if (BeforePrint) BeforePrint(printReport);
  if (!printReport) {
    running_ = false;
    if (AfterPrint) AfterPrint();
    lastPages_ = 0;
    return 0;
  }

  TQRBand *title = nullptr, *header = nullptr, *detail = nullptr, *summary = nullptr;
  for (TQRBand *b : bands_) {
    switch (b->BandType) {
      case TQRBandType::Title: if (!title) title = b; break;
      case TQRBandType::ColumnHeader: if (!header) header = b; break;
      case TQRBandType::Detail: if (!detail) detail = b; break;
      case TQRBandType::Summary: if (!summary) summary = b; break;
      case TQRBandType::Child: break;
    }
  }

  const double width = BandWidth();
  const double bottom = PageSizePixels().height() - 2 * MarginPixels();
  QPainter *painter = nullptr;
  double y = 0, bodyTop = 0;
  bool failed = false;

  auto place = [&](const TQRBand *band, double height) {
    painter->save();
    band->Print(*painter, y, width, info);
    painter->restore();
    y += height;
  };
  auto newPage = [&]() {
    ++info.PageNumber;
    painter = target.BeginPage(info.PageNumber);
    if (!painter) {
      failed = true;
      return;
    }
    const double scale = target.Dpi() / kPixelsPerInch;
    painter->resetTransform();
    painter->scale(scale, scale);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    y = 0;
    if (info.PageNumber == 1 && title && title->Enabled) place(title, title->PrintHeight(width));
    if (header && header->Enabled) place(header, header->PrintHeight(width));
    bodyTop = y;
  };
  // Puts a band on the page, starting a new page when it does not fit and
  // the page already holds more than its headings. A band taller than a
  // whole page is cut at the page's end.
  auto put = [&](const TQRBand *band) {
    if (failed || !band->Enabled) return;
    double height = band->PrintHeight(width);
    if (y + height > bottom && y > bodyTop) newPage();
    if (failed) return;
    place(band, height);
  };

  newPage();
  while (!failed && NeedData) {
    bool more = false;
    NeedData(more);
    if (!more) break;
    ++info.DetailCount;
    for (const TQRBand *b = detail; b; b = b->ChildBand) put(b);
  }
  if (summary) put(summary);
  target.Finish();
  lastPages_ = failed ? 0 : info.PageNumber;
  running_ = false;
  if (AfterPrint) AfterPrint();
  return lastPages_;
}

int32_t TQuickRep::Print(QPagedPaintDevice &device) {
  device.setPageLayout(PageLayout());
  DeviceTarget target(device);
  return Run(target);
}

bool TQuickRep::ExportToPdf(const std::string &nativePath, std::string *error) {
  const QString path = QString::fromStdString(nativePath);
  const QString temporary = path + ".part";
  int32_t pages = 0;
  {
    // Made anew: whatever is in the way under that name (a file left over,
    // a link someone put there in a folder others can write) goes, and
    // nothing is written through it.
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (error) *error = "Cannot write " + nativePath + ": " + file.errorString().toStdString();
      return false;
    }
    QPdfWriter writer(&file);
    writer.setTitle(FromAnsi(ReportTitle));
    writer.setCreator("Kestrel");
    writer.setResolution(600);
    pages = Print(writer);
  }
  if (pages == 0) {
    QFile::remove(temporary);
    if (error) *error = "The report has no pages";
    return false;
  }
  QFile::remove(path);
  if (!QFile::rename(temporary, path)) {
    QFile::remove(temporary);
    if (error) *error = "Cannot write " + nativePath;
    return false;
  }
  return true;
}

std::vector<std::shared_ptr<QPicture>> TQuickRep::RenderPages() {
  PictureTarget target;
  Run(target);
  return std::move(target.pages);
}

}  // namespace kestrel::player
