/*
 * Builds the fixed-size agreement dialog, fills its read-only text box from a licence file and
 * records the user's answer. LoadAgreement reads the whole file as bytes and checks it with
 * LooksLikeRichText: rich text is parsed and rebuilt paragraph by paragraph in ShowRichText, and
 * any other text is decoded with FromAnsi. Each button sets Agreed before closing the dialog, so
 * the flag and the result of exec() match.
 */
#include "Agreement.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Codec.h"
#include "RichText.h"

namespace kestrel {

TForm2::TForm2(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TForm2"));
  setWindowTitle(QStringLiteral("Agreement"));
  // A single border with a caption but no border icons, above other windows.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  // The layout below is built from these numbers. The text box takes the top 308 - 41 = 267
  // pixels, and the button panel takes the bottom 41.
  setFixedSize(440, 308);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);

  RichEdit1 = new QTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setReadOnly(true);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
  RichEdit1->setGeometry(0, 0, 440, 308 - 41);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 308 - 41, 440, 41);

  Button1 = new QPushButton(QStringLiteral("I Agree"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(120, 8, 75, 25);
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);

  Button2 = new QPushButton(QStringLiteral("I Dont Agree"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(206, 8, 75, 25);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);

  // Centres the dialog on the primary screen. On a 1920x1080 screen at the origin this gives x =
  // (1920-440)/2 = 740 and y = (1080-308)/2 = 386. With no primary screen, the dialog keeps its
  // default position.
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect r = screen->geometry();
    move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
  }
}

void TForm2::Button1Click() {
  // Agreed is set before accept(), so it is already valid when exec() returns to the caller.
  Agreed = true;
  accept();
}

void TForm2::Button2Click() {
  Agreed = false;
  reject();
}

void TForm2::LoadAgreement(const std::string &nativeFile, const std::string &shownName) {
  // Binary mode keeps the bytes as stored, with no newline translation, so the rich-text check and
  // the decoding see the real file.
  std::ifstream in(nativeFile, std::ios::binary);
  // errno is read straight after the failed open. The message names shownName when one is given,
  // and the native path otherwise.
  if (!in)
    throw std::runtime_error("Cannot open file " + (shownName.empty() ? nativeFile : shownName) + ": " +
                             std::strerror(errno));
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  if (LooksLikeRichText(text)) {
    ShowRichText(ParseRichText(text));
  } else {
    RichEdit1->setPlainText(FromAnsi(text));
  }
  // Puts the cursor at the start so the view opens at the top of the text and not where insertion
  // ended.
  RichEdit1->moveCursor(QTextCursor::Start);
}

void TForm2::ShowRichText(const RichDocument &document) {
  RichEdit1->clear();
  QTextCursor cursor(RichEdit1->document());
  bool first = true;
  for (const RichParagraph &p : document.paragraphs) {
    QTextBlockFormat block;
    switch (p.align) {
      case RichAlign::Left: block.setAlignment(Qt::AlignLeft); break;
      case RichAlign::Centre: block.setAlignment(Qt::AlignHCenter); break;
      case RichAlign::Right: block.setAlignment(Qt::AlignRight); break;
      case RichAlign::Justify: block.setAlignment(Qt::AlignJustify); break;
    }
    // A cleared document already holds one empty block. The first paragraph reuses it; inserting a
    // block here too would leave an empty first line.
    if (first)
      cursor.setBlockFormat(block);
    else
      cursor.insertBlock(block);
    first = false;
    for (const RichRun &r : p.runs) {
      QTextCharFormat format;
      format.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
      format.setFontItalic(r.italic);
      format.setFontUnderline(r.underline);
      // Sizes are kept in half points, so 24 gives 12.0 points.
      format.setFontPointSize(r.halfPoints / 2.0);
      // The colour is packed as 0xRRGGBB, so 0x336699 gives red 0x33, green 0x66 and blue 0x99.
      // Runs without a colour keep the default foreground.
      if (r.hasColour) format.setForeground(QColor((r.rgb >> 16) & 0xFF, (r.rgb >> 8) & 0xFF, r.rgb & 0xFF));
      cursor.insertText(FromAnsi(r.text), format);
    }
  }
}

}  // namespace kestrel
