/*
 * Builds the frameless, always-on-top buffering window: a picture, a spinner animation, a
 * percentage label, a gauge and a scrolling banner. LoadInfo fills a hidden memo with a text
 * file's lines, and the memo serves only as line storage. Each non-spontaneous show puts the line
 * at InfoLine into the banner and moves InfoLine on, wrapping to zero, so successive showings step
 * through the file. SetProgress shows the window when it is hidden and then updates the label and
 * the gauge. Hiding the window stops Timer1.
 */
#include "dialogs/uBuffering.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextBlock>
#include <QTimer>

#include "Codec.h"
#include "Paths.h"
#include "controls/ChapterBarX_TLB.h"
#include "controls/EffectControls.h"
#include "controls/VclControls.h"
#include "dialogs/PictureDialog.h"
#include "dialogs/uPleaseWait.h"

namespace kestrel::player {

TBufferingForm *BufferingForm = nullptr;

namespace {

// Makes an effect label in 24-pixel grey Times New Roman at the given bounds, so the number label
// and the "% Done" label share one look.
TLabelEffect *Label3D(QWidget *parent, const char *name, QRect bounds, const char *caption) {
  auto *l = new TLabelEffect(parent);
  l->setObjectName(name);
  l->setGeometry(bounds);
  QFont f("Times New Roman");
  f.setPixelSize(24);
  l->setFont(f);
  l->SetFontColor(QColor(128, 128, 128));
  l->SetCaption(caption);
  return l;
}

}  // namespace

TBufferingForm::TBufferingForm(QWidget *parent) : QDialog(parent) {
  setObjectName("BufferingForm");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  resize(320, 260);
  // One panel colour serves as the gauge's fore colour, the gauge's back colour and the banner
  // colour.
  const QColor panel = ColorFromTColor(7032931, palette());

  GIFImage1 = new TGIFImage(this);
  GIFImage1->setObjectName("GIFImage1");
  GIFImage1->AutoSize = true;
  GIFImage1->move(0, 0);
  Spin = new TGIFImage(this);
  Spin->setObjectName("Spin");
  Spin->AutoSize = true;
  Spin->move(182, 8);
  Percent = Label3D(this, "Percent", QRect(85, 134, 48, 26), "100");
  // Right-aligned so the number sits against "% Done": Percent ends at x 133 (85 + 48) and
  // LabelEffect2 starts at x 136.
  Percent->Alignment = Qt::AlignRight | Qt::AlignTop;
  LabelEffect2 = Label3D(this, "LabelEffect2", QRect(136, 134, 91, 26), "% Done");

  ProgressBar1 = new TGauge(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(20, 164, 279, 23);
  ProgressBar1->ForeColor = panel;
  ProgressBar1->BackColor = panel;
  ProgressBar1->FontColor = Qt::white;
  QFont gaugeFont("Times New Roman");
  gaugeFont.setPixelSize(11);
  ProgressBar1->setFont(gaugeFont);

  Banner1 = new TBanner(this);
  Banner1->setObjectName("Banner1");
  Banner1->setGeometry(22, 218, 273, 16);
  Banner1->Color = panel;
  Banner1->FontColor = Qt::white;
  Banner1->Step = 2;
  Banner1->SetInterval(40);
  QFont bannerFont("MS Sans Serif");
  bannerFont.setPixelSize(13);
  Banner1->setFont(bannerFont);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setVisible(false);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(3000);  // its tick does nothing

  // Run last, after every control exists; it only sets InfoLine back to 0.
  FormCreate();
}

void TBufferingForm::FormCreate() { InfoLine = 0; }

void TBufferingForm::LoadInfo(const std::string &fileName) {
  // The memo is cleared first, so every early return below leaves it empty.
  Memo1->clear();
  std::optional<std::string> native = TryNativePath(fileName);
  if (!native) return;
  QFile file(QString::fromStdString(*native));
  if (!file.open(QIODevice::ReadOnly)) return;
  QByteArray bytes = file.readAll();
  // The raw bytes are decoded as ANSI text before any line handling.
  QString text = FromAnsi(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  text.replace("\r\n", "\n");
  // Dropping one trailing newline stops the final line break from becoming an empty block:
  // "a\r\nb\r\n" becomes "a\nb", which is 2 blocks, not 3.
  if (text.endsWith('\n')) text.chop(1);
  Memo1->setPlainText(text);
}

int32_t TBufferingForm::InfoLineCount() const {
  // A QTextDocument always has at least one block, so an empty text must count as 0 lines here.
  return Memo1->toPlainText().isEmpty() ? 0 : Memo1->document()->blockCount();
}

std::string TBufferingForm::InfoLineAt(int32_t index) const {
  // An index outside the document gives an invalid block, whose text is empty.
  return ToAnsi(Memo1->document()->findBlockByNumber(index).text());
}

void TBufferingForm::FormShow() {
  CentreOnMainWindow(this);
  const int32_t lines = InfoLineCount();
  // With no info lines the banner stays empty.
  if (InfoLine >= lines) InfoLine = 0;
  Banner1->SetText(lines > 0 ? InfoLineAt(InfoLine) : std::string());
  Banner1->ResetPosition();
  if (lines > 0) {
    ++InfoLine;
    if (InfoLine >= lines) InfoLine = 0;
  }
  // ResetPosition has already restarted the scroll, so Start is needed only when the banner is
  // stopped.
  if (!Banner1->Running()) Banner1->Start();
  Timer1->start();
}

void TBufferingForm::FormHide() { Timer1->stop(); }

void TBufferingForm::SetProgress(int32_t, int32_t B) {
  // The first show runs FormShow through showEvent, so the banner takes its next line before the
  // numbers change.
  if (!isVisible()) show();
  Percent->SetCaption(std::to_string(B));
  ProgressBar1->SetProgress(B);
}

void TBufferingForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, for example a restore. Skipping them keeps the
  // banner from advancing without a show() call.
  if (!event->spontaneous()) FormShow();
}

void TBufferingForm::hideEvent(QHideEvent *event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) FormHide();
}

}  // namespace kestrel::player
