/*
 * Shows a report's pages as recorded pictures inside a scrolling dialog, with zoom, paging,
 * printing and saving as PDF. Refresh asks the report for its pages. ShowPage clamps the page
 * number, hands the chosen picture and the zoom factor to the page view, and then UpdateControls
 * sets the labels and enables or disables the buttons. SetZoom and both fit commands end in
 * ShowPage, so every zoom change resizes the view. Printing and PDF export call back into the
 * report and do not use the stored pictures.
 */
#include "reports/ReportPreview.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPicture>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Codec.h"
#include "MessageService.h"
#include "reports/Report.h"

namespace kestrel::player {

// One page at the preview's zoom: white paper on the window's grey.
class TQRPageView : public QWidget {
 public:
  // The report is not owned. Its page size and margin are read on every SetPage and every paint,
  // so it must outlive the view.
  TQRPageView(TQuickRep *report, QWidget *parent) : QWidget(parent), report_(report) {
    setObjectName("PageView");
  }
  // Fixes the widget to the scaled paper plus a gap on each side, which is the area the scroll
  // area scrolls over. For example, a 794 x 1123 page at scale 0.5 becomes 421 x 585. A null page
  // still sizes the blank paper.
  void SetPage(std::shared_ptr<QPicture> page, double scale) {
    page_ = std::move(page);
    scale_ = scale;
    QSizeF size = report_->PageSizePixels() * scale_;
    setFixedSize(static_cast<int>(size.width()) + 2 * kGap, static_cast<int>(size.height()) + 2 * kGap);
    update();
  }

 protected:
  // Shadow, paper and border are painted before the null check, so a report with no pages still
  // shows a blank sheet.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    QSizeF size = report_->PageSizePixels() * scale_;
    QRectF paper(kGap, kGap, size.width(), size.height());
    p.fillRect(paper.translated(3, 3), QColor(90, 90, 90));
    p.fillRect(paper, Qt::white);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(paper);
    if (!page_) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(paper.topLeft());
    // The transforms act on the picture's coordinates in reverse order: recorded units are brought
    // to 96 per inch, shifted by the margin, scaled by the zoom and then moved to the paper's
    // corner. At 192 dpi and scale 0.5, a point 192 units in becomes 96, plus the margin, then
    // half of that on screen. A picture reporting no DPI is treated as 96.
    const double dpi = page_->logicalDpiY() > 0 ? page_->logicalDpiY() : 96;
    p.scale(scale_, scale_);
    p.translate(report_->MarginPixels(), report_->MarginPixels());
    p.scale(96.0 / dpi, 96.0 / dpi);
    // The recording leaves out state equal to a fresh painter's (a black
    // pen), so the page is played on fresh state.
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawPicture(0, 0, *page_);
  }

 private:
  // Room around the paper inside the view, in screen pixels. It is used both when sizing the
  // widget and when painting.
  static constexpr int kGap = 12;
  TQuickRep *report_;
  std::shared_ptr<QPicture> page_;
  double scale_ = 1;
};

namespace {

// Builds one flat toolbar button with its object name, text and tip, adds it to the layout and
// returns it so the caller can connect it.
QToolButton *Tool(QWidget *parent, QLayout *layout, const char *name, const QString &text, const QString &tip) {
  auto *b = new QToolButton(parent);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setMinimumHeight(26);
  layout->addWidget(b);
  return b;
}

}  // namespace

// The report is not owned. The preview shows nothing until Refresh fills pages_.
TQRPreview::TQRPreview(TQuickRep *report, QWidget *parent) : QDialog(parent), report_(report) {
  setObjectName("QRPreview");
  setWindowTitle(report->ReportTitle.empty() ? QString("Print Preview")
                                             : QString("Print Preview - ") + FromAnsi(report->ReportTitle));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  resize(900, 700);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto *bar = new QWidget(this);
  bar->setObjectName("ToolBar");
  auto *tools = new QHBoxLayout(bar);
  tools->setContentsMargins(6, 3, 6, 3);
  tools->setSpacing(2);

  auto *fitPage = Tool(bar, tools, "btnZoomPage", "Whole Page", "Show the whole page");
  auto *fitWidth = Tool(bar, tools, "btnZoomWidth", "Page Width", "Fit the page's width");
  auto *full = Tool(bar, tools, "btnZoom100", "100%", "Real size");
  btnZoomOut_ = Tool(bar, tools, "btnZoomOut", QString::fromUtf8("\xE2\x88\x92"), "Zoom out");
  lblZoom_ = new QLabel(bar);
  lblZoom_->setObjectName("lblZoom");
  lblZoom_->setMinimumWidth(44);
  lblZoom_->setAlignment(Qt::AlignCenter);
  tools->addWidget(lblZoom_);
  btnZoomIn_ = Tool(bar, tools, "btnZoomIn", "+", "Zoom in");
  tools->addSpacing(16);
  btnFirst_ = Tool(bar, tools, "btnFirst", "|<", "First page");
  btnPrior_ = Tool(bar, tools, "btnPrior", "<", "Previous page");
  lblPage_ = new QLabel(bar);
  lblPage_->setObjectName("lblPage");
  lblPage_->setMinimumWidth(110);
  lblPage_->setAlignment(Qt::AlignCenter);
  tools->addWidget(lblPage_);
  btnNext_ = Tool(bar, tools, "btnNext", ">", "Next page");
  btnLast_ = Tool(bar, tools, "btnLast", ">|", "Last page");
  tools->addSpacing(16);
  auto *print = Tool(bar, tools, "btnPrint", "Print...", "Print the report");
  auto *save = Tool(bar, tools, "btnSavePdf", "Save as PDF...", "Save the report as a PDF file");
  tools->addStretch(1);
  auto *close = Tool(bar, tools, "btnClose", "Close", "Close the preview");
  outer->addWidget(bar);

  // The Dark role is recoloured grey so the space around the white paper shows as grey.
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("PageScroll");
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  QPalette pal = scroll_->palette();
  pal.setColor(QPalette::Dark, QColor(128, 128, 128));
  scroll_->setPalette(pal);
  view_ = new TQRPageView(report_, scroll_);
  scroll_->setWidget(view_);
  outer->addWidget(scroll_, 1);

  connect(fitPage, &QToolButton::clicked, this, [this] { ZoomToPage(); });
  connect(fitWidth, &QToolButton::clicked, this, [this] { ZoomToWidth(); });
  connect(full, &QToolButton::clicked, this, [this] { SetZoom(100); });
  // Zoom steps are 10 points below 100% and 25 points from 100% up. Going in runs 90 → 100 → 125,
  // going out runs 125 → 100 → 90, and SetZoom clamps the result to 25–400.
  connect(btnZoomIn_, &QToolButton::clicked, this, [this] { SetZoom(zoom_ < 100 ? zoom_ + 10 : zoom_ + 25); });
  connect(btnZoomOut_, &QToolButton::clicked, this, [this] { SetZoom(zoom_ <= 100 ? zoom_ - 10 : zoom_ - 25); });
  connect(btnFirst_, &QToolButton::clicked, this, [this] { ShowPage(1); });
  connect(btnPrior_, &QToolButton::clicked, this, [this] { ShowPage(current_ - 1); });
  connect(btnNext_, &QToolButton::clicked, this, [this] { ShowPage(current_ + 1); });
  connect(btnLast_, &QToolButton::clicked, this, [this] { ShowPage(PageCount()); });
  connect(print, &QToolButton::clicked, this, [this] { PrintClick(); });
  connect(save, &QToolButton::clicked, this, [this] { SaveClick(); });
  // Close only accepts the dialog.
  connect(close, &QToolButton::clicked, this, &QDialog::accept);
}

TQRPreview::~TQRPreview() = default;

// Replaces any earlier pages and returns to page 1, or to 0 when the report produced no pages.
void TQRPreview::Refresh() {
  pages_ = report_->RenderPages();
  current_ = pages_.empty() ? 0 : 1;
  ShowPage(current_);
}

// Numbers out of range are clamped, so with 5 pages a request for 0 shows page 1 and a request for
// 9 shows page 5. Each call redraws the page at the current zoom and scrolls back to the top.
void TQRPreview::ShowPage(int32_t page) {
  if (pages_.empty()) {
    current_ = 0;
    view_->SetPage(nullptr, zoom_ / 100.0);
  } else {
    current_ = std::clamp(page, 1, PageCount());
    view_->SetPage(pages_[static_cast<size_t>(current_ - 1)], zoom_ / 100.0);
    scroll_->verticalScrollBar()->setValue(0);
  }
  UpdateControls();
}

// Clamps to 25–400 and redraws the current page at the new scale; for example, 20 becomes 25.
void TQRPreview::SetZoom(int32_t percent) {
  zoom_ = std::clamp(percent, 25, 400);
  ShowPage(current_);
}

void TQRPreview::ZoomToWidth() {
  // 30 pixels are held back for the view's 12-pixel gap on each side plus a little more. For
  // example, an 824-wide viewport and a 794-wide page give 794 * 100 / 794 = 100%. Truncation
  // rounds down, so the page never overshoots.
  const double available = scroll_->viewport()->width() - 30;
  SetZoom(static_cast<int32_t>(available * 100 / report_->PageSizePixels().width()));
}

void TQRPreview::ZoomToPage() {
  const QSizeF page = report_->PageSizePixels();
  // Takes the smaller fit so both the width and the height fit; for example, 120 by width and 70
  // by height gives 70.
  const double byWidth = (scroll_->viewport()->width() - 30) * 100 / page.width();
  const double byHeight = (scroll_->viewport()->height() - 30) * 100 / page.height();
  SetZoom(static_cast<int32_t>(std::min(byWidth, byHeight)));
}

// With no pages, current_ and PageCount are both 0, so all four paging buttons end up disabled.
void TQRPreview::UpdateControls() {
  lblPage_->setText(pages_.empty() ? QString("No pages")
                                   : QString("Page %1 of %2").arg(current_).arg(PageCount()));
  lblZoom_->setText(QString("%1%").arg(zoom_));
  btnFirst_->setEnabled(current_ > 1);
  btnPrior_->setEnabled(current_ > 1);
  btnNext_->setEnabled(current_ < PageCount());
  btnLast_->setEnabled(current_ < PageCount());
  btnZoomIn_->setEnabled(zoom_ < 400);
  btnZoomOut_->setEnabled(zoom_ > 25);
}

// The report writes the file itself. The error text it returns is appended to the message shown to
// the user.
bool TQRPreview::SaveAsPdf(const std::string &nativePath) {
  std::string error;
  if (report_->ExportToPdf(nativePath, &error)) return true;
  ShowMessage("The report could not be saved as PDF. " + error);
  return false;
}

void TQRPreview::SaveClick() {
  // The dialog starts in the user's documents folder (home without one),
  // never in whatever folder the program was started from.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  QString name = QFileDialog::getSaveFileName(
      this, "Save as PDF", QDir(folder).filePath(FromAnsi(report_->ReportTitle) + ".pdf"), "PDF files (*.pdf)");
  // An empty name means the dialog was cancelled, and nothing is written.
  if (name.isEmpty()) return;
  // A name typed without the extension gets one: "award" becomes "award.pdf", while "award.PDF" is
  // kept as typed.
  if (!name.endsWith(".pdf", Qt::CaseInsensitive)) name += ".pdf";
  SaveAsPdf(name.toStdString());
}

void TQRPreview::PrintClick() {
  // The printer starts from the report's own page layout and title, so the print dialog opens with
  // those settings. A cancelled dialog prints nothing.
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(report_->PageLayout());
  printer.setDocName(FromAnsi(report_->ReportTitle));
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // A zero result from the report's Print is treated as failure and reported to the user.
  if (report_->Print(printer) == 0) ShowMessage("The report could not be printed.");
}

// The report's Preview lives beside the window it opens.
void TQuickRep::Preview() {
  // The dialog lives on the stack: Refresh fills it before it is shown, and it is destroyed when
  // ShowModal returns.
  TQRPreview preview(this);
  preview.Refresh();
  ShowModal(preview);
}

}  // namespace kestrel::player
