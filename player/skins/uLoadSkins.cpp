/*
 * Loads a skin folder in two phases. SkinReader reads the folder's scheme.ini into a Plan, reading
 * the feedback pictures whole, decoding every required glyph and parsing the chapter bar's place;
 * any failure returns a reason. Only when all of that succeeds do the Apply functions push the
 * Plan into the windows, so a bad skin leaves the current look in place. Controls are found by
 * object name through WindowOf getters; a window or control that is absent is skipped.
 * SkinBackgrounds keeps each screen's background file name for later screen changes.
 */
#include "skins/uLoadSkins.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>

#include <charconv>
#include <functional>
#include <memory>
#include <vector>

#include "Codec.h"
#include "IniFile.h"
#include "Paths.h"
#include "controls/ChapterBarX_TLB.h"
#include "controls/VclControls.h"
#include "dialogs/bookmark.h"
#include "dialogs/uBadLogin.h"
#include "dialogs/uBuffering.h"
#include "dialogs/uChallengeIncorrect.h"
#include "dialogs/uExit.h"
#include "dialogs/uMessagePopup.h"
#include "dialogs/uMoviesDone.h"
#include "dialogs/uPleaseWait.h"
#include "dialogs/uStreamSelect.h"
#include "dialogs/uabout.h"
#include "panels/uGlossaryScreen.h"
#include "panels/uReportPopup.h"
#include "panels/uSteps.h"
#include "screens/uLantern.h"
#include "skins/uAboutSkin.h"

namespace kestrel::player {

TSkinBackgrounds SkinBackgrounds;

// Gives a bare file name, without the folder. Screens without a case give an empty string, which
// callers skip. The registration screen depends on whether there are users.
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
// Each getter reads the global when it is called, not at static initialisation, so it finds a
// window made later. It returns null while that window does not exist.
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

// The window itself counts when its own object name matches, as for AboutSkin's Background.
// Otherwise findChild searches its children recursively. The result is null when the type differs.
template <class T>
T *Control(const WindowOf &window, const char *name) {
  QWidget *w = window();
  if (!w) return nullptr;
  if (w->objectName() == name) return qobject_cast<T *>(w);
  return w->findChild<T *>(name);
}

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
  // File names are appended to it directly (folder + "scheme.ini"), so it must end in a path
  // separator.
  std::string folder;
  // Bare file names from the ini; the folder is joined when they are applied.
  std::string arrow, pgbtback, pgButton, arrowBmp;
  std::string right, wrong;
  TSkinBackgrounds backgrounds;
  struct Glyph {
    const GlyphKey *key;
    QImage image;
  };
  // Images are decoded while reading, so applying them cannot fail.
  std::vector<Glyph> glyphs;
  // Empty when the stream is neither small nor large.
  std::string frame;  // empty: the stream setting reads none
  struct Gif {
    const GifKey *key;
    std::string file;
  };
  std::vector<Gif> gifs;
  int32_t mainColor = 0;
  bool haveLarge = false, haveSmall = false;
  // The eight movie positions, in the order of ReadMoviePlaces' names.
  int32_t pos[8] = {};
  int32_t motionLeft = 0, motionTop = 0;
  std::string waitBackground, waitLogo;
  // Multiplied by 100 when applied, and never below 1.
  int32_t logoSpeed = 1;
  int32_t listColor = 0, listFontColor = 0, listFontSize = 12;
  std::string listFont;
  std::string aboutBackground;
  bool linkVisible = false;
  std::string linkAddress;
  int32_t linkX = 0, linkY = 0, linkW = 0, linkH = 0;
  // Left, top, width and height of the chapter bar.
  int32_t cords[4] = {};
};

bool IsFile(const std::string &file) {
  // A name ending in a separator is a folder. When a key is empty, dir_ plus "" is just the
  // folder, so this returns false and the old picture stays.
  if (file.empty() || file.back() == '\\' || file.back() == '/') return false;
  auto native = TryNativePath(file);
  if (!native) return false;
  QFileInfo info(QString::fromStdString(*native));
  return info.isFile();
}

// A name that is not an existing file leaves the image's current picture unchanged.
void ShowGif(TGIFImage *image, const std::string &file) {
  if (image && IsFile(file)) image->SetFileName(file);
}

// Example: ("Test Screen", "Correct") gives " ([Test Screen] Correct)".
std::string Where(const char *section, const char *key) { return std::string(" ([") + section + "] " + key + ")"; }

}  // namespace

// Reads the whole file. It returns false when the path cannot be made native or the file cannot be
// opened.
bool ReadSkinFile(const std::string &File, std::string &Bytes) {
  auto native = TryNativePath(File);
  if (!native) return false;
  QFile f(QString::fromStdString(*native));
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray all = f.readAll();
  Bytes.assign(all.constData(), static_cast<size_t>(all.size()));
  return true;
}

// Trace: "1,2,3" fails at the third item because no comma follows it; "1,2,3,4,5" fails because
// the last part "4,5" holds a comma; "18, 378 ,373,95" gives 18, 378, 373, 95. Only spaces are
// trimmed. Outputs are written part by part, so earlier ones may already have changed when this
// returns false.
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
    // A single leading sign is allowed, but at least one digit must follow it.
    size_t digits = (part[0] == '-' || part[0] == '+') ? 1 : 0;
    if (digits == part.size() || part.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    int32_t v = 0;
    // The '+' is skipped because std::from_chars does not accept it. Values outside int32_t range
    // fail through ec.
    const char *first = part.data() + (part[0] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(first, part.data() + part.size(), v);
    if (ec != std::errc() || ptr != part.data() + part.size()) return false;
    *parts[i] = v;
    start = end + 1;
  }
  return true;
}

namespace {

// Reads the skin's scheme.ini into a Plan. Each step reads one group of
// keys; a step that meets a file or value the player cannot use says why
// in `why` and returns false.
class SkinReader {
 public:
  // scheme.ini is read from inside the folder, and plan_.folder is set so the apply phase can join
  // names.
  SkinReader(const std::string &folder, Plan &plan) : dir_(folder), ini_(folder + "scheme.ini"), plan_(plan) {
    plan_.folder = folder;
  }

  // The order matters: ReadDialogPictures sets small_ and large_, which ReadMoviePlaces uses. On
  // false the Plan is partly filled, and LoadSkin discards it.
  bool Read(std::string &why) {
    ReadChapterBarPictures();
    if (!ReadFeedbackPictures(why)) return false;
    ReadBackgrounds();
    if (!ReadGlyphs(why)) return false;
    ReadDialogPictures();
    ReadMoviePlaces();
    ReadPleaseWait();
    ReadCourseList();
    ReadAboutSkin();
    return ReadChapterBarPlace(why);
  }

 private:
  std::string Str(const char *section, const char *key, const char *def = "") {
    return ini_.ReadString(section, key, def);
  }
  int32_t Int(const char *section, const std::string &key, int32_t def) { return ini_.ReadInteger(section, key, def); }

  // The chapter bar's background, button and arrow, and its pointer.
  void ReadChapterBarPictures() {
    plan_.arrow = Str("Movie Page Screen", "Arrow");
    plan_.pgbtback = Str("Movie Page Screen", "pgbtback");
    plan_.pgButton = Str("Movie Page Screen", "pgButton");
    plan_.arrowBmp = Str("Movie Page Screen", "Arrowbmp");
  }

  // The right and wrong pictures of the tests and challenges, kept whole.
  bool ReadFeedbackPictures(std::string &why) {
    // Both pictures are kept as raw bytes. An empty key fails here too, so every skin must supply
    // both.
    for (auto [key, target] : {std::pair{"Correct", &plan_.right}, std::pair{"Incorrect", &plan_.wrong}}) {
      const std::string name = Str("Test Screen", key);
      if (name.empty() || !ReadSkinFile(dir_ + name, *target)) {
        why = "The skin's feedback picture \"" + dir_ + name + "\" cannot be read" + Where("Test Screen", key) + ".";
        return false;
      }
    }
    return true;
  }

  // Every screen's background file name, with the defaults a skin may leave
  // out.
  void ReadBackgrounds() {
    TSkinBackgrounds &bg = plan_.backgrounds;
    bg.MoviePage = Str("Movie Page Screen", "background", "pagebk.gif");
    bg.Login = Str("User Registration Screen", "background", "Blankbk.gif");
    bg.Registration = Str("Registration Screen", "background", "Blankbk.gif");
    bg.NoUsers = Str("NoUsers Screen", "background", "Blankbk.gif");
    bg.Challenge = Str("Challenge Page Screen", "background", "Challbk.gif");
    bg.CourseSelection = Str("Course Selection Screen", "background", "Blankbk.gif");
    bg.TestType = Str("Test Type Selection Screen", "background", "Blankbk.gif");
    bg.TestScreen = Str("Test Screen", "background", "TestPla.gif");
    bg.ItemReview = Str("Item Review Screen", "background", "ItemReview.gif");
    bg.ExamAnalysis = Str("Exam Analysis Screen", "background", "Reportbkg.gif");
    bg.Genesis = Str("Genesis Screen", "background", "Genbk.gif");
    bg.Bookmark = Str("Bookmark Screen", "background", "Blankbk.gif");
    bg.ReportPopup = Str("Test Screen", "RptPopBackground", "RptPopBkg.gif");
    bg.Admin = Str("Admin Screen", "Background", "Adminbk.gif");
  }

  // Every button's glyph, decoded now so that a bad picture stops the load
  // before anything changed.
  bool ReadGlyphs(std::string &why) {
    for (const GlyphKey &g : kGlyphs) {
      const std::string name = Str(g.section, g.key);
      // An optional glyph with an empty key is skipped. A required one falls through to the null
      // image below and stops the load.
      if (name.empty() && !g.required) continue;
      const std::string file = dir_ + name;
      QImage image;
      std::string bytes;
      if (!name.empty() && ReadSkinFile(file, bytes))
        image.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), static_cast<int>(bytes.size()));
      if (image.isNull()) {
        why = "The skin's button picture \"" + file + "\" cannot be read" + Where(g.section, g.key) + ".";
        return false;
      }
      plan_.glyphs.push_back({&g, std::move(image)});
    }
    return true;
  }

  // The movie frame of the chosen stream and the dialogs' pictures.
  void ReadDialogPictures() {
    // Without a StreamSelect, stream 3 (large) is assumed. A value outside 0 to 3 chooses neither
    // size, so no frame and no movie places are read.
    const int32_t stream = StreamSelect ? StreamSelect->Stream : 3;
    small_ = stream == 0 || stream == 1;
    large_ = stream == 2 || stream == 3;
    if (large_) plan_.frame = Str("Genesis Screen", "Framelg");
    if (small_) plan_.frame = Str("Genesis Screen", "Framesm");
    // The name is joined even when the key is empty. That gives the folder itself, which ShowGif's
    // IsFile check skips.
    for (const GifKey &g : kDialogGifs) plan_.gifs.push_back({&g, dir_ + Str(g.section, g.key)});
  }

  // The main window's colour and where the movies and their frames go, for
  // the large or the small stream.
  void ReadMoviePlaces() {
    // The colour is kept as the integer the ini holds, and ColorFromTColor converts it when
    // applied.
    plan_.mainColor = Int("Misc", "Main Form Color", 40063587);
    if (large_ || small_) {
      const char *prefix = large_ ? "Large " : "Small ";
      static const char *names[8] = {"Genesis Frame Left", "Genesis Frame Top", "Genesis Movie Left",
                                     "Genesis Movie Top",  "Movie Frame Left",  "Movie Frame Top",
                                     "Movie Left",         "Movie Top"};
      static const int32_t largeDefaults[8] = {242, 160, 250, 171, 140, 42, 147, 53};
      static const int32_t smallDefaults[8] = {333, 196, 339, 206, 220, 130, 228, 140};
      for (int i = 0; i < 8; ++i)
        plan_.pos[i] = Int("Misc", std::string(prefix) + names[i], large_ ? largeDefaults[i] : smallDefaults[i]);
      plan_.haveLarge = large_;
      plan_.haveSmall = small_;
    }
    plan_.motionLeft = Int("Misc", "Motion Movie Left", 11);
    plan_.motionTop = Int("Misc", "Motion Movie Top", 12);
  }

  void ReadPleaseWait() {
    // An empty key leaves just dir_, which IsFile rejects, so the picture is not changed.
    plan_.waitBackground = dir_ + Str("Please Wait Screen", "background");
    plan_.waitLogo = dir_ + Str("Please Wait Screen", "logo");
    plan_.logoSpeed = Int("Please Wait Screen", "Logo Speed", 1);
  }

  void ReadCourseList() {
    plan_.listColor = Int("Course Selection Screen", "ListBox Color", 44207513);
    plan_.listFontColor = Int("Course Selection Screen", "ListBox Font Color", 16777215);
    plan_.listFontSize = Int("Course Selection Screen", "ListBox Font Size", 12);
    plan_.listFont = Str("Course Selection Screen", "ListBox Font", "Times New Roman");
  }

  // The about-skin box's picture and its optional link.
  void ReadAboutSkin() {
    plan_.aboutBackground = dir_ + Str("About Skin Screen", "background");
    // Only the value 1 shows the link. Otherwise the address and place are not read, and the link
    // is hidden.
    plan_.linkVisible = Int("About Skin Screen", "Link Visible", 0) == 1;
    if (!plan_.linkVisible) return;
    plan_.linkAddress = Str("About Skin Screen", "Link Address", kDefaultLinkAddress);
    plan_.linkX = Int("About Skin Screen", "Link X", 0);
    plan_.linkY = Int("About Skin Screen", "Link Y", 0);
    plan_.linkW = Int("About Skin Screen", "Link Width", 0);
    plan_.linkH = Int("About Skin Screen", "Link Height", 0);
  }

  bool ReadChapterBarPlace(std::string &why) {
    // A value that is not four whole numbers fails the load, while an absent key uses this
    // default.
    const std::string cords = Str("Movie Page Screen", "Movie Button Cords", "18,378,373,95");
    if (ParseCoords(cords, plan_.cords[0], plan_.cords[1], plan_.cords[2], plan_.cords[3])) return true;
    why = "The skin's chapter bar place \"" + cords + "\" is not four whole numbers" +
          Where("Movie Page Screen", "Movie Button Cords") + ".";
    return false;
  }

  const std::string dir_;
  TIniFile ini_;
  Plan &plan_;
  // Set by ReadDialogPictures. At most one of them is true.
  bool small_ = false, large_ = false;
};

// The chapter bar's pictures and the pointer.
void ApplyChapterBar(const Plan &plan) {
  // Each name is joined to the folder here.
  const std::string &dir = plan.folder;
  ShowGif(Control<TGIFImage>(kMain, "Image1"), dir + plan.arrow);
  if (TChapterBarX *cbx = Control<TChapterBarX>(kMain, "CBX")) {
    cbx->SetBackground(dir + plan.pgbtback);
    cbx->SetButtonFilename(dir + plan.pgButton);
    cbx->SetArrowFilename(dir + plan.arrowBmp);
  }
}

// The main window: its feedback pictures, the screen shown now, its colour,
// the movie places and the chapter bar's place.
void ApplyMainWindow(Plan &plan) {
  // The feedback bytes are moved out of the plan, so this must run only once for each plan.
  TForm1 *main = Form1;
  if (!main) return;
  main->RightPicture = std::make_unique<std::string>(std::move(plan.right));
  main->WrongPicture = std::make_unique<std::string>(std::move(plan.wrong));
  // SkinBackgrounds has already been replaced, so the screen showing now gets the new skin's
  // background at once.
  const std::string now = SkinBackgrounds.ForScreen(main->Screen, main->UsersEmpty());
  if (!now.empty()) main->Background->SetFileName(plan.folder + now);

  QPalette pal = main->palette();
  pal.setColor(QPalette::Window, ColorFromTColor(plan.mainColor, pal));
  main->setPalette(pal);
  // The Window colour is painted only when the widget fills its background.
  main->setAutoFillBackground(true);
  // Positions change only when a stream size was chosen. Otherwise the previous ones stay.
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

  main->MovieButtonCords = {plan.cords[0], plan.cords[1], plan.cords[2], plan.cords[3]};
  // The bar is moved now only on the movie page. The stored cords keep the new place for other
  // screens.
  if (main->Screen == scMoviePage && main->CBX)
    main->CBX->setGeometry(plan.cords[0], plan.cords[1], plan.cords[2], plan.cords[3]);
}

// The glyphs of every window's buttons, the movie frame and the dialogs'
// pictures.
void ApplyPictures(const Plan &plan) {
  for (const Plan::Glyph &g : plan.glyphs) {
    // A window or button that does not exist is skipped.
    if (auto *button = Control<TSpeedButton>(*g.key->window, g.key->control)) button->SetGlyphImage(g.image);
  }
  if (!plan.frame.empty()) ShowGif(Control<TGIFImage>(kMain, "MovieFrame"), plan.folder + plan.frame);
  for (const Plan::Gif &g : plan.gifs) ShowGif(Control<TGIFImage>(*g.key->window, g.key->control), g.file);
  ShowGif(Control<TGIFImage>(kPleaseWait, "Background"), plan.waitBackground);
  if (auto *spin = Control<TGIFImage>(kPleaseWait, "Spin")) {
    ShowGif(spin, plan.waitLogo);
    // Example: a speed of 0 or 1 gives 100, and 3 gives 300.
    spin->SetSpeed(std::max(1, plan.logoSpeed) * 100);
  }
}

// The course list's colours and font.
void ApplyCourseList(const Plan &plan) {
  QWidget *list = Control<QWidget>(kMain, "CourseListbox");
  if (!list) return;
  QPalette pal = list->palette();
  pal.setColor(QPalette::Base, ColorFromTColor(plan.listColor, pal));
  pal.setColor(QPalette::Window, ColorFromTColor(plan.listColor, pal));
  pal.setColor(QPalette::Text, ColorFromTColor(plan.listFontColor, pal));
  pal.setColor(QPalette::WindowText, ColorFromTColor(plan.listFontColor, pal));
  list->setPalette(pal);
  QFont font(FromAnsi(plan.listFont));
  // A size of 0 or below keeps the font's own default size.
  if (plan.listFontSize > 0) font.setPointSize(plan.listFontSize);
  list->setFont(font);
}

void ApplyAboutSkin(const Plan &plan) {
  if (!AboutSkin) return;
  ShowGif(AboutSkin->Background, plan.aboutBackground);
  if (plan.linkVisible) {
    AboutSkin->LinkAddress = plan.linkAddress;
    AboutSkin->Link->setToolTip(FromAnsi(plan.linkAddress));
    AboutSkin->Link->setGeometry(plan.linkX, plan.linkY, plan.linkW, plan.linkH);
    AboutSkin->Link->show();
  } else {
    // Hiding it here removes a link that a previous skin showed.
    AboutSkin->Link->hide();
  }
}

}  // namespace

// SkinRoot and Skin are joined directly into the folder path. Error may be null when the reason is
// not wanted.
bool LoadSkin(const std::string &SkinRoot, const std::string &Skin, std::string *Error) {
  // Everything is read and checked first, so a skin the player cannot use
  // changes nothing; applying it cannot fail.
  Plan plan;
  std::string why;
  if (!SkinReader(SkinRoot + Skin, plan).Read(why)) {
    if (Error) *Error = why;
    return false;
  }
  ApplyChapterBar(plan);
  // This must come before ApplyMainWindow, which looks up the current screen's background in
  // SkinBackgrounds.
  SkinBackgrounds = plan.backgrounds;
  ApplyMainWindow(plan);
  ApplyPictures(plan);
  ApplyCourseList(plan);
  ApplyAboutSkin(plan);
  return true;
}

}  // namespace kestrel::player
