#include "Unit1.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "BrowseFolder.h"
#include "Codec.h"
#include "DirMacros.h"
#include "RootKeys.h"
#include "VersInfo.h"

namespace kestrel {
namespace {

QFont PixelFont(const char *family, int pixels) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  return font;
}

QLabel *WelcomeLabel(QWidget *parent, int left, int top, Qt::GlobalColor colour) {
  auto *label = new QLabel(parent);
  label->setGeometry(left, top, 600, 79);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFont(PixelFont("Times New Roman", 27));
  label->setAttribute(Qt::WA_TranslucentBackground);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  return label;
}

}  // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent) {
  auto *client = new QWidget(this);
  setCentralWidget(client);
  QPalette silver = palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(silver);
  setFont(PixelFont("MS Sans Serif", 11));

  // The black copy lies under the white one, 2 pixels down and right: a shadow.
  Label1 = WelcomeLabel(client, 22, 18, Qt::black);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = WelcomeLabel(client, 20, 16, Qt::white);
  Label2->setObjectName(QStringLiteral("Label2"));

  VersionLabel = new QLabel(client);
  VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
  VersionLabel->move(2, 76);
  VersionLabel->hide();

  Panel1 = new QLabel(client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->resize(313, 175);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setAutoFillBackground(true);
  Panel1->setFont(PixelFont("Times New Roman", 11));
  // The progress line shows the script's descriptions as they stand: a text
  // such as "Copying to <InstallDir>" is no markup.
  Panel1->setTextFormat(Qt::PlainText);
  Panel1->hide();

  Label3 = new QLabel(QStringLiteral("Install To:"), Panel1);
  Label3->setTextFormat(Qt::PlainText);
  Label3->move(8, 16);
  Label3->setFont(PixelFont("Times New Roman", 16));

  Edit1 = new QLineEdit(Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(8, 36, 299, 23);
  Edit1->setFont(PixelFont("Times New Roman", 13));

  Button2 = new QPushButton(QStringLiteral("Change Directory"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(101, 65, 111, 25);
  Button2->setFont(PixelFont("Times New Roman", 13));
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);

  Button1 = new QPushButton(QStringLiteral("Install"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(48, 106, 217, 47);
  Button1->setFont(PixelFont("Times New Roman", 24));

  BrowseFolder1 = new TBrowseFolder(this);
  BrowseFolder1->SetTitle("Choose a directory:");
  BrowseFolder1->SetFlags({bfFileSysDirsOnly, bfDontGoBelowDomain, bfStatusText});
  BrowseFolder1->SetShowPathInStatusArea(true);
  BrowseFolder1->SetRootFolder(foMyComputer);
  BrowseFolder1->SetCustomButtonCaption("&Path");
  BrowseFolder1->SetSyncCustomButton(true);

  VerInfo = new TVersionInfoResource(this);
  VerInfo->SetVersionLabel(VersionLabel);
  VerInfo->Loaded();
}

TForm1::~TForm1() = default;

std::string TForm1::ExpandDirMacros(const std::string &path) const {
  return kestrel::ExpandDirMacros(path, DirMacroValues{InstallDir, WindowsDir, SystemDir, CurrentDrive});
}

HKEY TForm1::RootKeyFromName(const std::string &name) const { return kestrel::RootKeyFromName(name); }

void TForm1::Button2Click() {
  if (BrowseFolder1->Execute() && !BrowseFolder1->Directory().empty())
    Edit1->setText(FromAnsi(BrowseFolder1->Directory()));
}

}  // namespace kestrel
