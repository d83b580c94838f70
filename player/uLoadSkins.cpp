/*
 * Loads a skin by reading a folder's scheme.ini and pushing its pictures, colours, fonts and
 * positions onto the main form and the player's dialogs. LoadSkin works in two passes. It first
 * collects every value into a Plan and reads or decodes the files that must exist, returning false
 * with a message as soon as one is missing or malformed. Only then does it apply the plan, so a
 * failed load leaves the current skin untouched. The kGlyphs and kDialogGifs tables tie ini keys
 * to controls, which are found by object name on windows resolved through the WindowOf getters at
 * apply time. The chosen background names are kept in the global SkinBackgrounds, which ForScreen
 * turns into the file for a given screen.
 */
#include "uLoadSkins.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>

#include <charconv>
#include <functional>
#include <memory>
#include <vector>

#include "ChapterBarX_TLB.h"
#include "Codec.h"
#include "IniFile.h"
#include "Paths.h"
#include "VclControls.h"
#include "bookmark.h"
#include "uAboutSkin.h"
#include "uBadLogin.h"
#include "uBuffering.h"
#include "uChallengeIncorrect.h"
#include "uExit.h"
#include "uGlossaryScreen.h"
#include "uLantern.h"
#include "uMessagePopup.h"
#include "uMoviesDone.h"
#include "uPleaseWait.h"
#include "uReportPopup.h"
#include "uSteps.h"
#include "uStreamSelect.h"
#include "uabout.h"

namespace kestrel::player {

// Replaced as a whole only after a load passes every check; until then it keeps the previous
// skin's names.
TSkinBackgrounds SkinBackgrounds;

// Returns a file name relative to the skin folder, not a path. Registration shows the NoUsers
// background while usersEmpty is true. Screens without an entry, including the report popup whose
// name is also stored, give an empty string, which LoadSkin takes as keeping the current
// background.
std::string TSkinBackgrounds::ForScreen(uint8_t screen, bool usersEmpty) const {
  switch (screen) {
    case scMoviePage: return MoviePage;
    case scChallenge: return Challenge;
    case scLogin: return Login;
    case scCourseSelection: return CourseSelection;
    case scTestQuestion: return TestScreen;
    case scTestType: return TestType;
    case scItemReview: return ItemReview;
    case scScoreReport: return ExamAnalysis;
    case scResumePrompt: return Bookmark;
    case scIntroMovie: return Genesis;
    case scRegistration: return usersEmpty ? NoUsers : Registration;
    case scAdminList: return Admin;
    default: return std::string();
  }
}

namespace {

// The window a control lives on.
using WindowOf = std::function<QWidget *()>;
// Each getter reads its global form pointer when called, not when defined, so it sees forms
// created after static initialization and yields null for one not yet created.
const WindowOf kMain = [] { return static_cast<QWidget *>(Form1); };
const WindowOf kSteps = [] { return static_cast<QWidget *>(Steps); };
const WindowOf kChallengeIncorrect = [] { return static_cast<QWidget *>(ChallengeIncorrect); };
const WindowOf kReportPopup = [] { return static_cast<QWidget *>(ReportPopup); };
const WindowOf kGlossaryScreen = [] { return static_cast<QWidget *>(GlossaryScreen); };
const WindowOf kBookmarkTest = [] { return static_cast<QWidget *>(BookmarkTest); };
const WindowOf kBadLogin = [] { return static_cast<QWidget *>(BadLogin); };
const WindowOf kAboutForm = [] { return static_cast<QWidget *>(AboutForm); };
const WindowOf kExitForm = [] { return static_cast<QWidget *>(ExitForm); };
const WindowOf kMessagePopup = [] { return static_cast<QWidget *>(MessagePopup); };
const WindowOf kMoviesDone = [] { return static_cast<QWidget *>(MoviesDone); };
const WindowOf kBufferingForm = [] { return static_cast<QWidget *>(BufferingForm); };
const WindowOf kPleaseWait = [] { return static_cast<QWidget *>(PleaseWait); };
const WindowOf kAboutSkin = [] { return static_cast<QWidget *>(AboutSkin); };

// Returns the window itself if its object name matches, else a descendant of that name and type.
// It returns null when the window is missing or the object is not a T, and callers then skip it.
template <class T>
T *Control(const WindowOf &window, const char *name) {
  QWidget *w = window();
  if (!w) return nullptr;
  if (w->objectName() == name) return qobject_cast<T *>(w);
  return w->findChild<T *>(name);
}

// Ties one ini key to one button. The window field points at a getter, so the same key can target
// controls on different forms, as the two btnSteps entries do.
struct GlyphKey {
  const char *section;
  const char *key;
  const WindowOf *window;
  const char *control;
  bool required;  // a skin must name it (keys the player always reads)
};

// Every glyph, in the order the loader applies them.
const GlyphKey kGlyphs[] = {
    {"User Registration Screen", "btnLogin", &kMain, "btnLogin", true},
    {"User Registration Screen", "btnAddUser", &kMain, "btnAddUser", true},
    {"Registration Screen", "btnEnter", &kMain, "btnRegEnter", true},
    {"Registration Screen", "btnAdd", &kMain, "btnAdd", true},
    {"Registration Screen", "btnCancel", &kMain, "btnCancel", true},
    {"Course Selection Screen", "btnSelectCourse", &kMain, "btnSelectCourse", true},
    {"Genesis Screen", "btnContinue", &kMain, "btnGenesisContinue", true},
    {"Movie Page Screen", "btnPlay", &kMain, "BtnPlay", true},
    {"Movie Page Screen", "btnPause", &kMain, "btnPause", true},
    {"Movie Page Screen", "btnStop", &kMain, "btnStop", true},
    {"Test Type Selection Screen", "btnPre", &kMain, "btnOpenbook", true},
    {"Test Type Selection Screen", "btnPost", &kMain, "btnClosedBook", true},
    {"Test Screen", "btnLeft", &kMain, "btnLeft", true},
    {"Test Screen", "btnRight", &kMain, "btnRight", true},
    {"Test Screen", "btnItem", &kMain, "btnItemReview", true},
    {"Test Screen", "btnExhibit", &kMain, "btnExhibit", true},
    {"Test Screen", "btnHint", &kMain, "btnHint", true},
    {"Test Screen", "btnRef", &kMain, "btnReference", true},
    {"Test Screen", "btnReport", &kMain, "btnTReport", true},
    {"Test Screen", "btnMain", &kMain, "btnMain", true},
    {"Test Screen", "btnMClosed", &kMain, "btnMarkclosed", true},
    {"Test Screen", "btnMOpen", &kMain, "btnMarkOpen", true},
    {"Item Review Screen", "btnIncomplete", &kMain, "btnReviewIncomplete", true},
    {"Item Review Screen", "btnFinish", &kMain, "btnRevEnd", true},
    {"Item Review Screen", "btnReview", &kMain, "btnReview", true},
    {"Exam Analysis Screen", "btnPSG", &kMain, "btnPrintStudyGuide", true},
    {"Exam Analysis Screen", "btnCert", &kMain, "btnPrintCertificate", true},
    {"Bookmark Screen", "btnYes", &kMain, "btnYes", true},
    {"Bookmark Screen", "btnNew", &kMain, "btnNo", true},
    {"Movie Page Screen", "btnDirectory", &kMain, "DirectoryField", true},
    {"Movie Page Screen", "btnTest", &kMain, "TestField", true},
    {"Movie Page Screen", "btnChallenge", &kMain, "ChallengeField", true},
    {"Movie Page Screen", "btnGlossary", &kMain, "SearchField", true},
    {"Movie Page Screen", "btnInteract", &kMain, "InteractField", true},
    {"Admin Screen", "btnDone", &kMain, "btnAdminDone", true},
    {"Admin Screen", "btnPrint", &kMain, "btnAdminPrint", true},
    {"Misc", "btnHelp", &kMain, "AboutField", true},
    {"Misc", "btnMinimize", &kMain, "MinimizeField", true},
    {"Misc", "btnClose", &kMain, "Exitfield", true},
    {"Misc", "btnHelp2", &kMain, "btnHelp2", true},
    {"Misc", "btnMinimize2", &kMain, "btnMinimize2", true},
    {"Misc", "btnClose2", &kMain, "btnClose2", true},
    {"Challenge Page Screen", "btnClose", &kSteps, "btnClose", true},
    {"Challenge Page Screen", "btnSteps", &kSteps, "btnSteps", true},
    {"Challenge Page Screen", "btnSteps", &kMain, "btnSteps", true},
    {"Challenge Page Screen", "btnTry", &kChallengeIncorrect, "btnTryAgain", true},
    {"Challenge Page Screen", "btnCoach", &kChallengeIncorrect, "btnCoachMe", true},
    {"Test Screen", "btnReturn", &kReportPopup, "ReturnToTest", true},
    {"Glossary Screen", "btnClose", &kGlossaryScreen, "btnClose", true},
    {"bookmark Screen", "btnYes", &kBookmarkTest, "btnYes", true},
    {"bookmark Screen", "btnNo", &kBookmarkTest, "btnNo", true},
    // The administrator button's glyph: optional, so older skins still load.
    {"Registration Screen", "btnAdmin", &kMain, "btnAdmin", false},
};

// Like GlyphKey, but the value is a picture file handed to a GIF control by path. These are not
// checked while gathering, and a missing file leaves that control's picture as it was.
struct GifKey {
  const char *section;
  const char *key;
  const WindowOf *window;
  const char *control;
};

// The dialog pictures and animations (steps 8 and 11), in order.
const GifKey kDialogGifs[] = {
    {"Misc", "BadLogin", &kBadLogin, "GIFImage1"},
    {"Misc", "About", &kAboutForm, "GIFImage1"},
    {"Misc", "Exit", &kExitForm, "GIFImage1"},
    {"Misc", "MessagePopup", &kMessagePopup, "GIFImage1"},
    {"Misc", "MoviesDone", &kMoviesDone, "GIFImage1"},
    {"Misc", "BookmarkTest", &kBookmarkTest, "GIFImage1"},
    {"Buffering Screen", "background", &kBufferingForm, "GIFImage1"},
    {"Buffering Screen", "logo", &kBufferingForm, "Spin"},
    {"Challenge Page Screen", "ChallIncorrect", &kChallengeIncorrect, "Background"},
};

// Everything a load will apply, gathered and checked before anything
// changes.
struct Plan {
  // SkinRoot and Skin are joined with no separator inserted, and scheme.ini and every ini file
  // name are appended to the result the same way.
  std::string folder;
  // Chapter bar and arrow picture names, kept relative and prefixed with the folder only when
  // applied.
  std::string arrow, pgbtback, pgButton, arrowBmp;
  // Whole contents of the Correct and Incorrect feedback pictures, held as raw bytes.
  std::string right, wrong;
  TSkinBackgrounds backgrounds;
  struct Glyph {
    const GlyphKey *key;
    QImage image;
  };
  // Decoded button images paired with their table entry, in kGlyphs order; optional keys left
  // blank in the ini have no entry.
  std::vector<Glyph> glyphs;
  std::string frame;  // empty: the stream setting reads none
  struct Gif {
    const GifKey *key;
    std::string file;
  };
  std::vector<Gif> gifs;
  // Colours stay as the ini's integers until ColorFromTColor converts them at apply time.
  int32_t mainColor = 0;
  // At most one is set, from the stream choice; when neither is set, pos is not applied.
  bool haveLarge = false, haveSmall = false;
  // Ordered as the names array in LoadSkin: Genesis frame left and top, Genesis movie left and
  // top, movie frame left and top, movie left and top.
  int32_t pos[8] = {};
  int32_t motionLeft = 0, motionTop = 0;
  std::string waitBackground, waitLogo;
  // Read raw; it is clamped to at least 1 and multiplied by 100 when applied.
  int32_t logoSpeed = 1;
  int32_t listColor = 0, listFontColor = 0, listFontSize = 12;
  std::string listFont;
  std::string aboutBackground;
  bool linkVisible = false;
  std::string linkAddress;
  int32_t linkX = 0, linkY = 0, linkW = 0, linkH = 0;
  // Chapter bar x, y, width and height, as parsed by ParseCoords.
  int32_t cords[4] = {};
};

// Reads the entire file into bytes. It returns false when the path cannot be made native or the
// file cannot be opened, and bytes is then left unchanged.
bool ReadWhole(const std::string &file, std::string &bytes) {
  auto native = TryNativePath(file);
  if (!native) return false;
  QFile f(QString::fromStdString(*native));
  if (!f.open(QIODevice::ReadOnly)) return false;
  QByteArray all = f.readAll();
  bytes.assign(all.constData(), static_cast<size_t>(all.size()));
  return true;
}

bool IsFile(const std::string &file) {
  // A path ending in a slash or backslash is refused without a lookup, and so is an empty one.
  if (file.empty() || file.back() == '\\' || file.back() == '/') return false;
  auto native = TryNativePath(file);
  if (!native) return false;
  QFileInfo info(QString::fromStdString(*native));
  return info.isFile();
}

void ShowGif(TGIFImage *image, const std::string &file) {
  // A null control, or a path that is not an existing file, changes nothing, so the control keeps
  // whatever picture it had.
  if (image && IsFile(file)) image->SetFileName(file);
}

// Builds the error suffix naming the ini entry; for example, section "Test Screen" and key
// "btnLeft" give " ([Test Screen] btnLeft)".
std::string Where(const char *section, const char *key) { return std::string(" ([") + section + "] " + key + ")"; }

}  // namespace

// Parses exactly four comma-separated integers, each trimmed of spaces and allowing one leading
// sign. For example, "18, 378,373 ,95" gives 18, 378, 373, 95. "1,2,3" fails because the third
// comma is missing, and "1,2,3,4,5" fails because the last part "4,5" holds a comma. Outputs are
// written as each part succeeds, so on failure earlier ones may already be changed.
bool ParseCoords(const std::string &Text, int32_t &X, int32_t &Y, int32_t &Width, int32_t &Height) {
  int32_t *parts[4] = {&X, &Y, &Width, &Height};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = i < 3 ? Text.find(',', start) : Text.size();
    if (end == std::string::npos) return false;
    std::string part = Text.substr(start, end - start);
    size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(' ');
    if (a == std::string::npos) return false;
    part = part.substr(a, b - a + 1);
    // A part that is only a sign, or that holds anything but digits after it, is rejected here.
    // Tabs are not trimmed, so they fail too.
    size_t digits = (part[0] == '-' || part[0] == '+') ? 1 : 0;
    if (digits == part.size() || part.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    int32_t v = 0;
    // from_chars accepts a leading minus but not a plus, so a plus is stepped over.
    const char *first = part.data() + (part[0] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(first, part.data() + part.size(), v);
    // A value outside the int32_t range gives an error code and fails the parse.
    if (ec != std::errc() || ptr != part.data() + part.size()) return false;
    *parts[i] = v;
    start = end + 1;
  }
  return true;
}

// Returns true once the skin is applied. On false, Error (if given) names the file or ini entry at
// fault, and no control, form field or SkinBackgrounds has been changed.
bool LoadSkin(const std::string &SkinRoot, const std::string &Skin, std::string *Error) {
  Plan plan;
  plan.folder = SkinRoot + Skin;
  const std::string &dir = plan.folder;
  TIniFile ini(dir + "scheme.ini");
  auto fail = [&](const std::string &why) {
    if (Error) *Error = why;
    return false;
  };
  // Missing keys read as the given default, which is empty unless stated, so an absent picture key
  // yields an empty name.
  auto str = [&](const char *section, const char *key, const char *def = "") {
    return ini.ReadString(section, key, def);
  };

  // Gather and check.
  plan.arrow = str("Movie Page Screen", "Arrow");
  plan.pgbtback = str("Movie Page Screen", "pgbtback");
  plan.pgButton = str("Movie Page Screen", "pgButton");
  plan.arrowBmp = str("Movie Page Screen", "Arrowbmp");

  // The feedback pictures are required because the form keeps their bytes rather than a path. An
  // empty key or an unreadable file stops the load.
  for (auto [key, target] : {std::pair{"Correct", &plan.right}, std::pair{"Incorrect", &plan.wrong}}) {
    std::string name = str("Test Screen", key);
    if (name.empty() || !ReadWhole(dir + name, *target))
      return fail("The skin's feedback picture \"" + dir + name + "\" cannot be read" + Where("Test Screen", key) + ".");
  }

  TSkinBackgrounds &bg = plan.backgrounds;
  // Background names fall back to built-in defaults and are not checked for existence here.
  bg.MoviePage = str("Movie Page Screen", "background", "pagebk.gif");
  bg.Login = str("User Registration Screen", "background", "Blankbk.gif");
  bg.Registration = str("Registration Screen", "background", "Blankbk.gif");
  bg.NoUsers = str("NoUsers Screen", "background", "Blankbk.gif");
  bg.Challenge = str("Challenge Page Screen", "background", "Challbk.gif");
  bg.CourseSelection = str("Course Selection Screen", "background", "Blankbk.gif");
  bg.TestType = str("Test Type Selection Screen", "background", "Blankbk.gif");
  bg.TestScreen = str("Test Screen", "background", "TestPla.gif");
  bg.ItemReview = str("Item Review Screen", "background", "ItemReview.gif");
  bg.ExamAnalysis = str("Exam Analysis Screen", "background", "Reportbkg.gif");
  bg.Genesis = str("Genesis Screen", "background", "Genbk.gif");
  bg.Bookmark = str("Bookmark Screen", "background", "Blankbk.gif");
  bg.ReportPopup = str("Test Screen", "RptPopBackground", "RptPopBkg.gif");
  bg.Admin = str("Admin Screen", "Background", "Adminbk.gif");

  // Every listed button picture is read and decoded now, so a missing or corrupt one fails the
  // load before any glyph changes. QImage works out the format from the bytes.
  for (const GlyphKey &g : kGlyphs) {
    std::string name = str(g.section, g.key);
    if (name.empty() && !g.required) continue;
    std::string file = dir + name;
    QImage image;
    std::string bytes;
    if (!name.empty() && ReadWhole(file, bytes))
      image.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), static_cast<int>(bytes.size()));
    if (image.isNull())
      return fail("The skin's button picture \"" + file + "\" cannot be read" + Where(g.section, g.key) + ".");
    plan.glyphs.push_back({&g, std::move(image)});
  }

  // Without a stream selector the large layout is assumed. Streams 0 and 1 are small and 2 and 3
  // are large; any other value leaves the frame empty and the position fields unread.
  const int32_t stream = StreamSelect ? StreamSelect->Stream : 3;
  const bool small = stream == 0 || stream == 1;
  const bool large = stream == 2 || stream == 3;
  if (large) plan.frame = str("Genesis Screen", "Framelg");
  if (small) plan.frame = str("Genesis Screen", "Framesm");

  // Paths are built even for empty keys; ShowGif later refuses any that is not an existing file,
  // so the dialog keeps its current picture.
  for (const GifKey &g : kDialogGifs) plan.gifs.push_back({&g, dir + str(g.section, g.key)});

  plan.mainColor = ini.ReadInteger("Misc", "Main Form Color", 40063587);
  if (large || small) {
    const char *prefix = large ? "Large " : "Small ";
    static const char *names[8] = {"Genesis Frame Left", "Genesis Frame Top", "Genesis Movie Left", "Genesis Movie Top",
                                   "Movie Frame Left",   "Movie Frame Top",   "Movie Left",         "Movie Top"};
    static const int32_t largeDefaults[8] = {242, 160, 250, 171, 140, 42, 147, 53};
    static const int32_t smallDefaults[8] = {333, 196, 339, 206, 220, 130, 228, 140};
    // For example, with the large layout pos[0] comes from "Large Genesis Frame Left" and defaults
    // to 242.
    for (int i = 0; i < 8; ++i)
      plan.pos[i] = ini.ReadInteger("Misc", std::string(prefix) + names[i], large ? largeDefaults[i] : smallDefaults[i]);
    plan.haveLarge = large;
    plan.haveSmall = small;
  }
  plan.motionLeft = ini.ReadInteger("Misc", "Motion Movie Left", 11);
  plan.motionTop = ini.ReadInteger("Misc", "Motion Movie Top", 12);

  plan.waitBackground = dir + str("Please Wait Screen", "background");
  plan.waitLogo = dir + str("Please Wait Screen", "logo");
  plan.logoSpeed = ini.ReadInteger("Please Wait Screen", "Logo Speed", 1);

  plan.listColor = ini.ReadInteger("Course Selection Screen", "ListBox Color", 44207513);
  plan.listFontColor = ini.ReadInteger("Course Selection Screen", "ListBox Font Color", 16777215);
  plan.listFontSize = ini.ReadInteger("Course Selection Screen", "ListBox Font Size", 12);
  plan.listFont = str("Course Selection Screen", "ListBox Font", "Times New Roman");

  plan.aboutBackground = dir + str("About Skin Screen", "background");
  // Only the value 1 shows the link; any other value hides it, and the link fields keep their zero
  // defaults.
  plan.linkVisible = ini.ReadInteger("About Skin Screen", "Link Visible", 0) == 1;
  if (plan.linkVisible) {
    plan.linkAddress = str("About Skin Screen", "Link Address", kDefaultLinkAddress);
    plan.linkX = ini.ReadInteger("About Skin Screen", "Link X", 0);
    plan.linkY = ini.ReadInteger("About Skin Screen", "Link Y", 0);
    plan.linkW = ini.ReadInteger("About Skin Screen", "Link Width", 0);
    plan.linkH = ini.ReadInteger("About Skin Screen", "Link Height", 0);
  }

  // This default place is used when the skin gives none; a present but malformed value fails the
  // load.
  std::string cords = str("Movie Page Screen", "Movie Button Cords", "18,378,373,95");
  if (!ParseCoords(cords, plan.cords[0], plan.cords[1], plan.cords[2], plan.cords[3]))
    return fail("The skin's chapter bar place \"" + cords + "\" is not four whole numbers" +
                Where("Movie Page Screen", "Movie Button Cords") + ".");

  // Apply: nothing below can fail.
  TForm1 *main = Form1;
  // Controls are looked up here, at apply time; any missing window or control is skipped, not
  // treated as an error.
  TChapterBarX *cbx = Control<TChapterBarX>(kMain, "CBX");
  ShowGif(Control<TGIFImage>(kMain, "Image1"), dir + plan.arrow);
  if (cbx) {
    // These file paths are passed on without an existence check.
    cbx->SetBackground(dir + plan.pgbtback);
    cbx->SetButtonFilename(dir + plan.pgButton);
    cbx->SetArrowFilename(dir + plan.arrowBmp);
  }
  if (main) {
    // The form takes ownership of fresh strings holding the feedback bytes, replacing the previous
    // skin's.
    main->RightPicture = std::make_unique<std::string>(std::move(plan.right));
    main->WrongPicture = std::make_unique<std::string>(std::move(plan.wrong));
  }
  SkinBackgrounds = plan.backgrounds;
  if (main) {
    // Reloads the background for the screen already showing, so the new skin is visible at once;
    // an empty name keeps the old picture.
    std::string now = SkinBackgrounds.ForScreen(main->Screen, main->UsersEmpty());
    if (!now.empty()) main->Background->SetFileName(dir + now);
  }
  for (Plan::Glyph &g : plan.glyphs) {
    // Each glyph goes to the control its table entry resolves to; a button absent from its window
    // is passed over.
    if (auto *button = Control<TSpeedButton>(*g.key->window, g.key->control)) button->SetGlyphImage(g.image);
  }
  // The frame name is empty when no stream layout was chosen, and the movie frame then keeps its
  // picture.
  if (!plan.frame.empty()) ShowGif(Control<TGIFImage>(kMain, "MovieFrame"), dir + plan.frame);
  for (const Plan::Gif &g : plan.gifs) ShowGif(Control<TGIFImage>(*g.key->window, g.key->control), g.file);

  if (main) {
    QPalette pal = main->palette();
    pal.setColor(QPalette::Window, ColorFromTColor(plan.mainColor, pal));
    main->setPalette(pal);
    main->setAutoFillBackground(true);
    // Positions are written only when a layout was chosen; the motion movie offsets are written
    // either way.
    if (plan.haveLarge || plan.haveSmall) {
      main->GenesisFrameLeft = plan.pos[0];
      main->GenesisFrameTop = plan.pos[1];
      main->GenesisMovieLeft = plan.pos[2];
      main->GenesisMovieTop = plan.pos[3];
      main->MovieFrameLeft = plan.pos[4];
      main->MovieFrameTop = plan.pos[5];
      main->MovieLeft = plan.pos[6];
      main->MovieTop = plan.pos[7];
    }
    main->MotionMovieLeft = plan.motionLeft;
    main->MotionMovieTop = plan.motionTop;
  }

  ShowGif(Control<TGIFImage>(kPleaseWait, "Background"), plan.waitBackground);
  if (auto *spin = Control<TGIFImage>(kPleaseWait, "Spin")) {
    ShowGif(spin, plan.waitLogo);
    // For example, Logo Speed 3 gives 300, while 0 or a negative value gives 100.
    spin->SetSpeed(std::max(1, plan.logoSpeed) * 100);
  }

  // The list colour fills both the Base and Window roles, and the font colour both the Text and
  // WindowText roles, covering whichever role the widget paints with.
  if (QWidget *list = Control<QWidget>(kMain, "CourseListbox")) {
    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, ColorFromTColor(plan.listColor, pal));
    pal.setColor(QPalette::Window, ColorFromTColor(plan.listColor, pal));
    pal.setColor(QPalette::Text, ColorFromTColor(plan.listFontColor, pal));
    pal.setColor(QPalette::WindowText, ColorFromTColor(plan.listFontColor, pal));
    list->setPalette(pal);
    QFont font(FromAnsi(plan.listFont));
    // A size of zero or less keeps the font's default point size.
    if (plan.listFontSize > 0) font.setPointSize(plan.listFontSize);
    list->setFont(font);
  }

  if (AboutSkin) {
    ShowGif(AboutSkin->Background, plan.aboutBackground);
    // The link's geometry comes straight from the ini and is zero when the keys are absent.
    if (plan.linkVisible) {
      AboutSkin->LinkAddress = plan.linkAddress;
      AboutSkin->Link->setToolTip(FromAnsi(plan.linkAddress));
      AboutSkin->Link->setGeometry(plan.linkX, plan.linkY, plan.linkW, plan.linkH);
      AboutSkin->Link->show();
    } else {
      AboutSkin->Link->hide();
    }
  }

  if (main) {
    // The place is stored on the form whatever the screen, but the bar is moved now only while the
    // movie page is showing.
    main->MovieButtonCords = {plan.cords[0], plan.cords[1], plan.cords[2], plan.cords[3]};
    if (main->Screen == scMoviePage && cbx) cbx->setGeometry(plan.cords[0], plan.cords[1], plan.cords[2], plan.cords[3]);
  }
  return true;
}

}  // namespace kestrel::player
