#include "screens/uTAnswer.h"

#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QRadioButton>

#include "Codec.h"

namespace kestrel::player {

namespace {

// A button like the template: its font and colours, the row's left edge.
template <class Button>
Button *MakeButton(QLabel *Template, const std::string &Letter) {
  auto *b = new Button(FromAnsi(Letter), Template->parentWidget());
  b->setFont(Template->font());
  // The template's text colour for the letter; the indicator drawn light
  // on the scroll box's dark colour.
  QPalette palette = b->palette();
  const QColor text = Template->palette().color(QPalette::WindowText);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  b->setPalette(palette);
  b->setAutoFillBackground(false);
  b->setGeometry(Template->x(), 0, 35, 23);
  b->setChecked(false);
  b->hide();
  return b;
}

}  // namespace

TAnswer::TAnswer(QLabel *Template, const std::string &Letter)
    : TextWidth(Template->width()), Letter(Letter) {
  Radio = MakeButton<QRadioButton>(Template, Letter);
  Check = MakeButton<QCheckBox>(Template, Letter);
  QObject::connect(Radio, &QAbstractButton::clicked, Radio, [this] { ButtonClick(Radio); });
  QObject::connect(Check, &QAbstractButton::clicked, Check, [this] { ButtonClick(Check); });

  TextLabel = new QLabel(Template->parentWidget());
  TextLabel->setFont(Template->font());
  TextLabel->setPalette(Template->palette());
  TextLabel->setWordWrap(true);
  TextLabel->setAttribute(Qt::WA_TranslucentBackground);
  TextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  TextLabel->setGeometry(Template->x() + 38, 0, TextWidth, Template->height());
  TextLabel->hide();
}

TAnswer::~TAnswer() {
  delete Radio.data();
  delete Check.data();
  delete TextLabel.data();
}

void TAnswer::SetTop(int32_t NewTop) {
  TextLabel->move(TextLabel->x(), NewTop + 1);
  Radio->move(Radio->x(), NewTop);
  Check->move(Check->x(), NewTop);
  Top = NewTop;
}

void TAnswer::SetVisible(bool Visible) {
  TextLabel->setVisible(Visible);
  if (Visible) {
    Check->setVisible(MultiSelect);
    Radio->setVisible(!MultiSelect);
  } else {
    Check->hide();
    Radio->hide();
  }
}

void TAnswer::SetText(const std::string &Text) {
  TextLabel->setText(FromAnsi(Text));
  const int h = std::max(TextLabel->heightForWidth(TextWidth), TextLabel->fontMetrics().height());
  TextLabel->resize(TextWidth, h);
}

void TAnswer::SetChecked(bool Checked) {
  // The radio buttons of all rows share a parent and so exclude each other;
  // a checked one can only be cleared with that switched off for a moment.
  Radio->setAutoExclusive(false);
  Radio->setChecked(Checked);
  Radio->setAutoExclusive(true);
  Check->setChecked(Checked);
}

bool TAnswer::GetChecked() const { return MultiSelect ? Check->isChecked() : Radio->isChecked(); }

void TAnswer::SetMultiSelect(bool NewMultiSelect) { MultiSelect = NewMultiSelect; }

int32_t TAnswer::GetHeight() const { return TextLabel->height(); }

void TAnswer::ShowLetter(bool Show) {
  const QString caption = Show ? FromAnsi(Letter) : QString();
  Radio->setText(caption);
  Check->setText(caption);
}

void TAnswer::ButtonClick(QObject *) {}

}  // namespace kestrel::player
