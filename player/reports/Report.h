// A small banded report layer over QPainter: a report (TQuickRep) is a stack
// of bands (title, column header, detail with its child bands, summary),
// each holding printable controls (labels, memos, shapes, an image, system
// data such as the date or the page number) placed in pixels at 96 per inch.
//
// The report is bound to no data: its NeedData event fills the detail
// band's controls for one row and says whether there is one, and its
// BeforePrint event resets the row counter and fills the once-per-report
// controls. Every run (preview, print, PDF) starts afresh from BeforePrint.
//
// Pages go to the output one at a time: a page is drawn, handed to the
// device and forgotten, so writing a report of any length keeps memory flat
// in the number of pages. Only the preview window keeps its pages (as
// recorded drawings) while it is open.
//
// Paper is Letter with 0.5 inch margins: bands span the printable width,
// 720 pixels in portrait and 960 in landscape.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPageLayout>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QPicture;

namespace kestrel::player {

class TQuickRep;
class TQRBand;

// A font as the report forms give it: a face, a size in points, a style.
struct TQRFont {
  std::string Name = "Arial";
  double Size = 10;
  bool Bold = false;
  bool Italic = false;
  QColor Color = Qt::black;
};

enum class TQRAlignment { Left, Right, Center };

// What a run knows while it draws: the page number, the run's date and time,
// the number of detail rows so far.
struct TQRRunInfo {
  int32_t PageNumber = 0;
  int32_t DetailCount = 0;
  QDateTime Started;
};

// A control printed on a band, at (Left, Top) within it, Width x Height.
class TQRPrintable : public QObject {
  Q_OBJECT
 public:
  explicit TQRPrintable(TQRBand *band, const char *name);

  int32_t Left = 0, Top = 0, Width = 65, Height = 17;
  TQRFont Font;
  TQRAlignment Alignment = TQRAlignment::Left;
  // Placed centred across the band, whatever Left says.
  bool AlignToBand = false;
  bool Enabled = true;

  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);

  // The height the control needs on its band (taller than Height only for
  // controls that stretch with their contents).
  virtual double NeededHeight(double bandWidth) const;
  virtual void Print(QPainter &painter, double bandWidth, const TQRRunInfo &info) const = 0;

 protected:
  TQRBand *Band() const;
};

// One line of text. With AutoSize the control is as wide as its text (and
// keeps its right edge when right-aligned, its centre when centred);
// without it the text is cut to Width with an ellipsis. With WordWrap it
// wraps within Width and grows downwards, printed whole: a word wider than
// Width is broken across lines.
class TQRLabel : public TQRPrintable {
  Q_OBJECT
 public:
  TQRLabel(TQRBand *band, const char *name, const std::string &caption = "");
  std::string Caption;
  bool AutoSize = true;
  bool WordWrap = false;
  double NeededHeight(double bandWidth) const override;
  void Print(QPainter &painter, double bandWidth, const TQRRunInfo &info) const override;
};

// Lines of text, word-wrapped within Width as a wrapping label is; with
// AutoStretch the band grows with them.
class TQRMemo : public TQRPrintable {
  Q_OBJECT
 public:
  TQRMemo(TQRBand *band, const char *name);
  std::vector<std::string> Lines;
  bool WordWrap = true;
  bool AutoStretch = true;
  double NeededHeight(double bandWidth) const override;
  void Print(QPainter &painter, double bandWidth, const TQRRunInfo &info) const override;

 private:
  // The lines as printed, wrapped.
  QString Shown() const;
};

enum class TQRShapeType { HorLine, VertLine, Rectangle };

class TQRShape : public TQRPrintable {
  Q_OBJECT
 public:
  TQRShape(TQRBand *band, const char *name, TQRShapeType shape = TQRShapeType::HorLine);
  TQRShapeType Shape;
  int32_t PenWidth = 1;
  void Print(QPainter &painter, double bandWidth, const TQRRunInfo &info) const override;
};

// A picture. With Center it is drawn at its own size, centred in the
// control; otherwise it fills the control.
class TQRImage : public TQRPrintable {
  Q_OBJECT
 public:
  TQRImage(TQRBand *band, const char *name);
  QImage Picture;
  bool Center = true;
  void Print(QPainter &painter, double bandWidth, const TQRRunInfo &info) const override;
};

enum class TQRSysDataType { Date, Time, DateTime, PageNumber, DetailCount, ReportTitle };

// A value the run supplies, with Text in front of it.
class TQRSysData : public TQRLabel {
  Q_OBJECT
 public:
  TQRSysData(TQRBand *band, const char *name, TQRSysDataType data = TQRSysDataType::DateTime);
  TQRSysDataType Data;
  std::string Text;
  std::string Value(const TQRRunInfo &info) const;
  double NeededHeight(double bandWidth) const override;
  void Print(QPainter &painter, double bandWidth, const TQRRunInfo &info) const override;
};

enum class TQRBandType { Title, ColumnHeader, Detail, Child, Summary };

class TQRBand : public QObject {
  Q_OBJECT
 public:
  TQRBand(TQuickRep *report, const char *name, TQRBandType type, int32_t height);

  TQRBandType BandType;
  int32_t Height;
  bool Enabled = true;
  // The band printed right after this one (a child band); not owned.
  TQRBand *ChildBand = nullptr;

  TQuickRep *Report() const;
  const std::vector<TQRPrintable *> &Controls() const { return controls_; }
  // Height with the stretching controls' growth.
  double PrintHeight(double bandWidth) const;
  void Print(QPainter &painter, double top, double bandWidth, const TQRRunInfo &info) const;

 private:
  friend class TQRPrintable;
  std::vector<TQRPrintable *> controls_;
};

// Where a run's pages go.
class TQRPageTarget {
 public:
  virtual ~TQRPageTarget() = default;
  // A painter for page `number` (from 1), its origin at the printable
  // area's top-left; the previous page is finished.
  virtual QPainter *BeginPage(int32_t number) = 0;
  // The last page is done.
  virtual void Finish() = 0;
  // Logical dots per inch of the painter's device.
  virtual double Dpi() const = 0;
};

class TQuickRep : public QObject {
  Q_OBJECT
 public:
  explicit TQuickRep(QObject *owner, const char *name = "QuickRep1");
  ~TQuickRep() override;

  QPageLayout::Orientation Orientation = QPageLayout::Portrait;
  std::string ReportTitle;
  TQRFont Font;  // the font new controls start with

  // Bands, children of the report. A band type prints as follows: Title once,
  // at the top of the first page; ColumnHeader at the top of every page
  // (below the title on the first); Detail once per row that NeedData
  // gives, each followed by its chain of child bands; Summary once, after
  // the last row.
  TQRBand *AddBand(const char *name, TQRBandType type, int32_t height);
  // A child band printed after `parent`.
  TQRBand *AddChildBand(TQRBand *parent, const char *name, int32_t height);

  // Called first in every run; setting PrintReport false ends it with no
  // pages.
  std::function<void(bool &PrintReport)> BeforePrint;
  // Called for every row: fill the detail bands and set MoreData, or leave
  // it false at the end.
  std::function<void(bool &MoreData)> NeedData;
  // Called when a run is over (also after PrintReport was set false).
  std::function<void()> AfterPrint;
  // The run's date and time; tests may fix it.
  std::function<QDateTime()> Clock;

  // Page size in pixels (96 per inch) and the printable band width.
  QSizeF PageSizePixels() const;
  double BandWidth() const;
  double MarginPixels() const { return 48; }
  QPageLayout PageLayout() const;

  // Runs the report onto `target`; the number of pages.
  int32_t Run(TQRPageTarget &target);
  // Runs it onto a paged device (a PDF writer, a printer) whose page layout
  // this call sets.
  int32_t Print(QPagedPaintDevice &device);
  // Runs it into a PDF file, written under a temporary name and renamed,
  // so a failed run leaves no half file. False with a reason on failure.
  bool ExportToPdf(const std::string &nativePath, std::string *error = nullptr);
  // Runs it into recorded pages (what the preview shows).
  std::vector<std::shared_ptr<QPicture>> RenderPages();
  // Runs it afresh and shows it in the preview window (modal). Defined with
  // that window (ReportPreview.cpp): the preview depends on the report, not
  // the other way round.
  void Preview();

  int32_t LastPageCount() const { return lastPages_; }

 private:
  std::vector<TQRBand *> bands_;  // children of the report
  int32_t lastPages_ = 0;
  bool running_ = false;
};

}  // namespace kestrel::player
