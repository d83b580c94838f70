// demodisc: makes the demo course disc, a folder laid out as a course CD
// holds it, from our own table classes, the simulation tool and ffmpeg.
//
//   demodisc --out DISC --bin PROGRAMS [--skins SKINS] [--cache CACHE]
//            [--simbuild SIMBUILD] [--ffmpeg FFMPEG] [--skin NAME] [--version V]
//            [--second-course] [--shared-dll DLL]...
//   demodisc --set-up-prefix DISC
//
// The first form writes DISC afresh (see the layout below). PROGRAMS is the
// build's program folder (Lantern, CorvaneInstall, libc4dstand.so). SKINS
// holds one folder per skin; each is copied, and install.ini selects NAME
// (default Harbor) or, without it, the first in name order. Clips are kept in CACHE (default DISC-cache),
// named by what they show, so a later run only copies them. --version sets
// the product version install.ini carries (default 1.0); --second-course
// adds a second, smaller course with its own movie folder, so a disc made
// with both is the "newer" disc of an update.
// Each --shared-dll puts a library on the disc's System folder, installed
// to the system folder as a shared file whose version the install and the
// update compare with the one already there.
//
// The second form sets up the prefix ($KESTREL_PREFIX) from a disc as an
// install would leave it, without the installer: drive D: is the disc, the
// programs, skins and help go to C:\Program Files\Kestrel, the disc's
// database to its Data folder (kept when it is there already, so learners
// and their marks survive), and the player's registry key with each course's
// StreamDir.
//
// Disc layout:
//   install.ini, License.txt, CorvaneInstall
//   Program\Lantern            System\libc4dstand.so
//   Skins\<skin>\...            Help\index.html
//   Database\Courses, gtest, ptest            the disc database
//   Database\KST101\index.dbf, Glossary       the course's movie index
//   Database\KST101T\KSTQ, KSTQX, pictures    the practice test
//   Movies\Course.ini, intro.avi, p<page>b<button>c<clip>.avi, d<n>.avi
//   (Database\KST102\, Movies2\ for the second course)
#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DynLib.h"
#include "GraphicDataBlock.h"
#include "Prefix.h"
#include "Registry.h"
#include "c4dstand.h"
#include "uTCourses.h"
#include "uTGlossary.h"
#include "uTIndex.h"
#include "uTTesting.h"

namespace fs = std::filesystem;

namespace {

// Every error the tool raises is a Failure; main catches it as std::exception, prints its text
// after "demodisc: " and returns 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- What the disc holds ----------------------------------------------------

constexpr int32_t kSmallClip = 257;
// The clip type stored in each clip record and passed to AddCourse. AddCourseClips treats only a
// value equal to kSmallClip as small (320x240, testsrc); any other value makes a 616x324 testsrc2
// clip.
constexpr int32_t kLargeClip = 0;

// One chapter button. The size of Clips is its clip count, and clip c of button b on page p is
// named p<p>b<b>c<c>, all counted from 1.
struct ButtonSpec {
  const char *Title;
  std::vector<int32_t> Clips;  // clip types, one per clip
};
// One page of the course, with its buttons in the order they are numbered.
struct PageSpec {
  const char *Title;
  std::vector<ButtonSpec> Buttons;
};
struct CourseSpec {
  const char *Id;
  const char *Title;
  // WriteCourse and WriteInstallScript drop the last character to get the bare folder name, so the
  // value must end in exactly one backslash.
  const char *Folder;     // below the data folder, with "\"
  const char *MovieDir;   // on the disc
  // Name of the course's introduction clip without ".avi". It is passed to AddCourse and made by
  // AddCourseClips as a 4-second clip.
  const char *GenFile;
  std::vector<PageSpec> Pages;
  // Glossary pairs of term and definition, added in this order by WriteCourse.
  std::vector<std::pair<const char *, const char *>> Terms;
};

// Three pages with 4, 5 and 4 buttons and 6, 6 and 5 clips, so 17 clips. With intro, d1 and d2
// that makes 20 files in Movies.
const CourseSpec kCourse1 = {
    "KST101", "Spreadsheet Basics", "KST101\\", "Movies", "intro",
    {
        {"Getting Started",
         {{"Welcome", {kSmallClip}},
          {"The Workspace", {kLargeClip, kLargeClip}},
          {"Opening a Workbook", {kSmallClip}},
          {"Saving Your Work", {kLargeClip, kSmallClip}}}},
        {"Entering Data",
         {{"Typing in Cells", {kLargeClip}},
          {"Moving Around", {kSmallClip}},
          {"Fill and Series", {kLargeClip, kLargeClip}},
          {"Correcting Mistakes", {kSmallClip}},
          {"Formatting Numbers", {kLargeClip}}}},
        {"Formulas and Printing",
         {{"Your First Formula", {kLargeClip, kSmallClip}},
          {"Using Functions", {kLargeClip}},
          {"Printing a Sheet", {kSmallClip}},
          {"Review", {kLargeClip}}}},
    },
    {{"Cell", "The box where a row and a column meet; it holds one value or formula."},
     {"Column", "A vertical line of cells, named by a letter."},
     {"Formula", "A calculation that starts with an equals sign, such as =A1+A2."},
     {"Function", "A named calculation a formula can use, such as SUM or AVERAGE."},
     {"Range", "A block of cells, written as its first and last cell: A1:B4."},
     {"Row", "A horizontal line of cells, named by a number."},
     {"Workbook", "The file a spreadsheet program saves: one or more worksheets."},
     {"Worksheet", "One page of a workbook, a grid of rows and columns."}},
};

// Written only with --second-course. It has one page of 3 buttons and 4 clips, plus intro2, all in
// Movies2.
const CourseSpec kCourse2 = {
    "KST102", "Charts in Depth", "KST102\\", "Movies2", "intro2",
    {
        {"Charts",
         {{"Making a Chart", {kLargeClip}},
          {"Chart Types", {kSmallClip, kLargeClip}},
          {"Labels and Legends", {kLargeClip}}}},
    },
    {{"Chart", "A picture of the numbers of a range."},
     {"Legend", "The key that names each series of a chart."}},
};

// Both courses name this test and this parent in WriteCourses, so the second course shares the
// first course's practice test.
constexpr const char *kTestId = "KST101T";
constexpr const char *kParentId = "KSTP1";
// Passed to AddTest. WriteTest creates the same folder as "KST101T" under Database, so the two
// spellings must name the same folder.
constexpr const char *kTestFolder = "KST101T\\";
// StoreQuestionFile opens "<test folder>/KSTQ.dbf", so this has to be the table name AddTest is
// given.
constexpr const char *kTestTable = "KSTQ";

// ---- Small helpers ------------------------------------------------------------

std::string Native(const fs::path &p) { return p.string(); }

// Every file the tool writes goes through here. Parent folders are created, an existing file is
// truncated, and a failed write throws.
void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw Failure("cannot write " + path.string());
}

// Reads the whole file as bytes; a file that cannot be opened throws Failure.
std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path.string());
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Lines of a Windows text file.
std::string Crlf(const std::vector<std::string> &lines) {
  // Each line, the last included, ends in CR LF. ReadIni strips the trailing CR again when it
  // reads install.ini back.
  std::string text;
  for (const std::string &l : lines) text += l + "\r\n";
  return text;
}

// Merges into `to`. Files already there are overwritten and files with no counterpart in `from`
// stay, which is why SetUpPrefix removes Skins before copying.
void CopyTree(const fs::path &from, const fs::path &to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// A missing source throws, so optional files are checked by the caller first. The source's
// permissions are copied so the programs stay executable.
void CopyFileTo(const fs::path &from, const fs::path &to) {
  if (!fs::is_regular_file(from)) throw Failure("missing " + from.string());
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::status(from).permissions());
}

// For example, ClipName(2, 3, 1) gives "p2b3c1". WriteCourse builds index names with the same
// call, so each index record matches a file in the movie folder.
std::string ClipName(int page, int button, int clip) {
  return "p" + std::to_string(page) + "b" + std::to_string(button) + "c" + std::to_string(clip);
}

// ---- Clips --------------------------------------------------------------------

// One clip: a test picture with its caption, and a tone.
struct ClipJob {
  // AddCourseClips gives names from ClipName or the course's GenFile; MakeDisc gives "d1" and
  // "d2".
  std::string Name;      // file name on the disc, without ".avi"
  fs::path MovieDir;     // the disc folder it goes to
  std::string Caption;   // lines shown over the picture
  // Large clips are 616x324 and small ones 320x240. Height also sets the caption font size in
  // Arguments.
  int Width = 320, Height = 240;
  double Seconds = 3.0;
  // AddCourseClips spreads these between 330 and 889 Hz so neighbouring clips sound different.
  int Tone = 440;        // Hz
  // A lavfi source name such as testsrc2; Arguments appends its size, rate and duration.
  std::string Pattern;   // an ffmpeg source
};

// Jobs are queued with Add and made by a single Run. Clips live in the cache under a hash of their
// settings, so a later run skips ffmpeg for every clip it already made and only copies it.
class ClipMaker {
 public:
  // Creates the cache folder at once, so WriteFile and ffmpeg can write into it.
  ClipMaker(std::string ffmpeg, fs::path cache) : ffmpeg_(std::move(ffmpeg)), cache_(std::move(cache)) {
    fs::create_directories(cache_);
  }

  void Add(ClipJob job) { jobs_.push_back(std::move(job)); }

  // Makes the clips missing from the cache, four at a time, then copies
  // every clip to its folder.
  void Run() {
    // For each clip not yet in the cache: its final cache path and the full ffmpeg argument list,
    // the output file included.
    std::deque<std::pair<fs::path, QStringList>> todo;
    std::vector<std::pair<fs::path, fs::path>> copies;
    for (const ClipJob &job : jobs_) {
      const QStringList args = Arguments(job);
      // The key is the first 16 hex digits of SHA-1 over the argument list and the caption. The
      // list still holds the %1 placeholder and no output path, so the key does not depend on
      // where the cache lies. Changing any setting or caption gives a new name, and the old file
      // is left in the cache.
      const std::string key =
          QCryptographicHash::hash(args.join('\n').toUtf8() + QByteArray::fromStdString(job.Caption),
                                   QCryptographicHash::Sha1)
              .toHex()
              .left(16)
              .toStdString();
      const fs::path cached = cache_ / (key + ".avi");
      const fs::path text = cache_ / (key + ".txt");
      // A clip whose file is already in the cache only gets a copy entry below.
      if (!fs::is_regular_file(cached)) {
        // The caption holds line breaks. It goes into a text file that the drawtext filter reads
        // through its textfile option.
        WriteFile(text, job.Caption);
        QStringList full = args;
        // Arguments always includes "-vf", so vf points at the filter string. Its %1 becomes the
        // caption file's path.
        const int vf = full.indexOf("-vf") + 1;
        full[vf] = full[vf].arg(QString::fromStdString(text.string()));
        // ffmpeg writes to <key>.part.avi, which is renamed only after a clean exit. A killed run
        // therefore never leaves a half-made file under the name later runs trust.
        full << QString::fromStdString((cache_ / (key + ".part.avi")).string());
        todo.emplace_back(cached, full);
      }
      copies.emplace_back(cached, job.MovieDir / (job.Name + ".avi"));
    }
    // Printed only when ffmpeg has work; a fully cached run stays quiet.
    if (!todo.empty()) std::printf("demodisc: making %zu clips with ffmpeg\n", todo.size());
    // Processes in start order, each with the cache path its output is renamed to.
    std::vector<std::pair<fs::path, std::unique_ptr<QProcess>>> running;
    while (!todo.empty() || !running.empty()) {
      // Tops the pool up to four ffmpeg processes before waiting.
      while (!todo.empty() && running.size() < 4) {
        auto proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(QString::fromStdString(ffmpeg_), todo.front().second);
        // An ffmpeg that cannot be started, usually because it is not installed, ends the whole
        // run.
        if (!proc->waitForStarted()) throw Failure("cannot start " + ffmpeg_ + " (install ffmpeg)");
        running.emplace_back(todo.front().first, std::move(proc));
        todo.pop_front();
      }
      // Waits on the oldest process. The others keep running meanwhile, and one that finishes
      // early is simply collected when its turn comes.
      auto &[target, proc] = running.front();
      proc->waitForFinished(-1);
      // Rebuilds the output name given at start: the key as stem plus ".part.avi", in the same
      // cache folder.
      const fs::path part = target.parent_path() / (target.stem().string() + ".part.avi");
      // A crash or a non-zero exit throws and leaves the .part file behind; the next run makes
      // that clip again.
      if (proc->exitStatus() != QProcess::NormalExit || proc->exitCode() != 0)
        throw Failure("ffmpeg failed on " + target.string());
      fs::rename(part, target);
      running.erase(running.begin());
    }
    // Copies run only after every clip exists, since a copy may need a clip made in this same run.
    for (const auto &[from, to] : copies) CopyFileTo(from, to);
  }

 private:
  // Builds the list without an output file, with %1 left in the drawtext filter; Run fills in
  // both. The font size is Height / 11: 21 px for 240, 29 px for 324. Both inputs run for Seconds
  // at 15 frames per second, and -shortest ends the file with the shorter stream.
  static QStringList Arguments(const ClipJob &job) {
    const QString size = QString("%1x%2").arg(job.Width).arg(job.Height);
    const QString seconds = QString::number(job.Seconds);
    // MS Video 1 pictures with 16-bit PCM sound, as course discs carry them.
    return {"-hide_banner", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", QString::fromStdString(job.Pattern) + "=size=" + size + ":rate=15:duration=" + seconds,
            "-f", "lavfi", "-i", QString("sine=frequency=%1:duration=%2:sample_rate=22050").arg(job.Tone).arg(seconds),
            "-vf",
            "drawtext=font='Liberation Sans':textfile='%1':fontsize=" + QString::number(job.Height / 11) +
                ":line_spacing=6:fontcolor=white:box=1:boxcolor=black@0.75:boxborderw=8"
                ":x=(w-tw)/2:y=(h-th)/2,format=rgb555le",
            "-c:v", "msvideo1", "-c:a", "pcm_s16le", "-ac", "1", "-shortest"};
  }

  // Program name or path given to QProcess; "ffmpeg" by default, so it is looked up on the PATH.
  std::string ffmpeg_;
  // Where the clips and caption files are kept between runs.
  fs::path cache_;
  // Queued jobs in Add order; Run walks them once.
  std::vector<ClipJob> jobs_;
};

// ---- Pictures -----------------------------------------------------------------

QImage Canvas(int w, int h, QColor fill) {
  // Format_RGB32 has no alpha, so the fill is the whole background.
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(fill);
  return img;
}

// Sets font and pen on every call, so the caller's painter settings change. By default the text is
// black, centred and word-wrapped.
void Text(QPainter &p, QRect r, const QString &text, int px, bool bold = false,
          int flags = Qt::AlignCenter | Qt::TextWordWrap, QColor color = Qt::black) {
  QFont f("Liberation Sans");
  f.setPixelSize(px);
  f.setBold(bold);
  p.setFont(f);
  p.setPen(color);
  p.drawText(r, flags, text);
}

// A picture of a small spreadsheet window; `highlight` marks the place a
// simulation frame asks the learner to act on.
QImage SheetPicture(const QString &title, const QString &menu, QRect highlight, const QString &note) {
  // The layout is fixed on a 600x300 picture: title bar at 0–24, menu bar at 24–46, column letters
  // at 46–60 and the grid from y 60 to 280. Columns are 80 px wide from x 40 and rows 20 px high.
  // So cell B2 is QRect(120, 80, 80, 20) and the range A1:C4 is QRect(40, 60, 240, 80), as the
  // exhibits use.
  QImage img = Canvas(600, 300, QColor(236, 236, 236));
  QPainter p(&img);
  p.fillRect(0, 0, 600, 24, QColor(40, 70, 140));
  Text(p, QRect(8, 0, 584, 24), title, 13, true, Qt::AlignVCenter | Qt::AlignLeft, Qt::white);
  p.fillRect(0, 24, 600, 22, QColor(214, 214, 214));
  Text(p, QRect(8, 24, 584, 22), menu, 13, false, Qt::AlignVCenter | Qt::AlignLeft);
  p.setPen(QColor(180, 180, 180));
  // Vertical lines at x = 40, 120 … 520 give seven columns, matching the seven letters A–G below.
  for (int x = 40; x < 600; x += 80) p.drawLine(x, 60, x, 280);
  for (int y = 60; y <= 280; y += 20) p.drawLine(40, y, 600, y);
  // Eleven row numbers for the eleven 20 px rows between y 60 and 280.
  for (int c = 0; c < 7; ++c) Text(p, QRect(40 + c * 80, 46, 80, 14), QString(QChar('A' + c)), 11);
  for (int r = 0; r < 11; ++r) Text(p, QRect(0, 60 + r * 20, 40, 20), QString::number(r + 1), 11);
  // A null rectangle means the picture shows no highlight.
  if (!highlight.isNull()) {
    p.setPen(QPen(QColor(220, 40, 40), 2));
    // Grows the rectangle by 2 px on each side so the red frame sits just outside the marked
    // cells.
    p.drawRect(highlight.adjusted(-2, -2, 2, 2));
  }
  // The note fills the 18 px strip under the grid.
  if (!note.isEmpty()) Text(p, QRect(40, 282, 560, 18), note, 12, true, Qt::AlignLeft | Qt::AlignVCenter,
                            QColor(120, 20, 20));
  return img;
}

// Encodes in memory. WriteTest keeps the bytes to write them as a file and also to store them in a
// question row.
std::string BmpBytes(const QImage &img) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!img.save(&buffer, "BMP")) throw Failure("cannot make a picture");
  return bytes.toStdString();
}

// ---- The engine ---------------------------------------------------------------

struct Engine {
  // Lib and Context are passed to every table class, so this object must outlive them; MakeDisc's
  // block scope ensures that.
  kestrel::ModuleHandle Lib = nullptr;
  EngineContext Context = nullptr;

  // Loads the engine library through the prefix's loader and makes one context for all tables. The
  // three settings calls run before any table is opened with it.
  Engine() {
    Lib = kestrel::LoadLibrary("C4DSTAND.DLL");
    if (!Lib) throw Failure("cannot load the engine library: " + kestrel::LastLibraryError());
    Context = Entry<decltype(&::code4initP)>("code4initP")();
    Entry<decltype(&::code4errOff)>("code4errOff")(Context, 1);
    Entry<decltype(&::code4errOpen)>("code4errOpen")(Context, 0);
    Entry<decltype(&::code4safety)>("code4safety")(Context, 0);
  }
  // The context is released through the library's own entry before the library is freed, so this
  // order must hold.
  ~Engine() {
    if (Context) Entry<decltype(&::code4initUndoP)>("code4initUndoP")(Context);
    kestrel::FreeLibrary(Lib);
  }
  // Resolves the named entry on every call. F is the declared type of the header's function, so
  // the cast matches its signature. A missing entry throws instead of returning null.
  template <class F>
  F Entry(const char *name) {
    auto f = reinterpret_cast<F>(kestrel::GetProcAddress(Lib, name));
    if (!f) throw Failure(std::string("the engine lacks ") + name);
    return f;
  }

  // Stores a question's file as its GRAPHICDT block: no table operation
  // writes one, since question files come with a course's tables.
  void StoreQuestionFile(const std::string &table, int32_t questionId, const std::string &file) {
    // Opens the table by full path. A null handle throws before any field is touched.
    TableHandle t = Entry<decltype(&::d4open)>("d4open")(Context, table.c_str());
    if (!t) throw Failure("cannot open " + table);
    // Seeks on the ID tag, so questionId is matched against question ids. A non-zero seek result
    // is taken as not found.
    Entry<decltype(&::d4tagSelect)>("d4tagSelect")(t, Entry<decltype(&::d4tag)>("d4tag")(t, "ID"));
    if (Entry<decltype(&::d4seekDouble)>("d4seekDouble")(t, questionId) != 0)
      throw Failure("question " + std::to_string(questionId) + " not in " + table);
    // The file's bytes go through MakeGraphicDataBlock before being assigned to the memo field.
    const std::string block = kestrel::db::MakeGraphicDataBlock(file);
    Entry<decltype(&::f4memoAssignN)>("f4memoAssignN")(Entry<decltype(&::d4field)>("d4field")(t, "GRAPHICDT"),
                                                       block.data(), static_cast<uint32_t>(block.size()));
    // Unlocks before closing the table.
    Entry<decltype(&::d4unlock)>("d4unlock")(t);
    Entry<decltype(&::d4close)>("d4close")(t);
  }
};

// The table classes get folder paths built with this trailing "/", e.g. "<disc>/Database/".
std::string Folder(const fs::path &p) { return Native(p) + "/"; }

// ---- The disc -----------------------------------------------------------------

struct Options {
  // Out and Bin are required. main sets Cache to "<Out>-cache" and SimBuild to "<Bin>/simbuild"
  // when they are not given, and makes Cache absolute.
  fs::path Out, Bin, Skins, Cache, SimBuild;
  std::string FFmpeg = "ffmpeg";
  std::string Version = "1.0";
  std::string Skin = "Harbor";
  bool SecondCourse = false;
  // Each library is copied to System and gets its own RegDll section with CheckVersion=true.
  std::vector<fs::path> SharedDlls;  // shared libraries installed with a version check
};

// Queues the course's intro clip and one clip per ClipName. All of them go to the course's
// MovieDir, which MakeDisc has not yet created; CopyFileTo creates it in Run.
void AddCourseClips(ClipMaker &clips, const CourseSpec &course, const fs::path &disc) {
  const fs::path movies = disc / course.MovieDir;
  int tone = 0;
  // The nth clip of a course (n from 0) gets 330 + (n * 53) % 560 Hz: 330, 383, 436 … and n = 11
  // wraps to 330 + 23 = 353.
  auto nextTone = [&tone] { return 330 + (tone++ * 53) % 560; };
  // The intro clip is 4 seconds long, 320x240, with testsrc2.
  clips.Add({course.GenFile, movies, std::string(course.Title) + "\nIntroduction", 320, 240, 4.0, nextTone(),
             "testsrc2"});
  for (size_t p = 0; p < course.Pages.size(); ++p) {
    const PageSpec &page = course.Pages[p];
    for (size_t b = 0; b < page.Buttons.size(); ++b) {
      const ButtonSpec &button = page.Buttons[b];
      for (size_t c = 0; c < button.Clips.size(); ++c) {
        const bool small = button.Clips[c] == kSmallClip;
        std::ostringstream caption;
        // For example: "Page 1  Getting Started", "Button 2  The Workspace", "Clip 1 of 2"; small
        // clips add "  (small)".
        caption << "Page " << p + 1 << "  " << page.Title << "\nButton " << b + 1 << "  " << button.Title
                << "\nClip " << c + 1 << " of " << button.Clips.size() << (small ? "  (small)" : "");
        clips.Add({ClipName(int(p + 1), int(b + 1), int(c + 1)), movies, caption.str(), small ? 320 : 616,
                   small ? 240 : 324, 3.0, nextTone(), small ? "testsrc" : "testsrc2"});
      }
    }
  }
}

// Writes the course's movie index and glossary into Database/<Folder> and its Course.ini into the
// movie folder.
void WriteCourse(Engine &engine, const CourseSpec &course, const fs::path &disc) {
  // "KST101\\" minus its last character gives the folder Database/KST101.
  const fs::path folder = disc / "Database" / std::string(course.Folder).substr(0, std::string(course.Folder).size() - 1);
  fs::create_directories(folder);
  {
    kestrel::db::TIndex index(engine.Lib, engine.Context, Folder(folder));
    for (size_t p = 0; p < course.Pages.size(); ++p) {
      const PageSpec &page = course.Pages[p];
      // The page number returned here becomes the parent of the page's buttons, and each button's
      // number the parent of its clips.
      const int32_t pageNo = index.AddPageByIndex(page.Title);
      for (size_t b = 0; b < page.Buttons.size(); ++b) {
        const int32_t buttonNo = index.AddButtonByIndex(page.Buttons[b].Title, pageNo);
        for (size_t c = 0; c < page.Buttons[b].Clips.size(); ++c) {
          const std::string name = ClipName(int(p + 1), int(b + 1), int(c + 1));
          // Every clip gets the same title as its button and runs from 00:00:00:00 to 00:00:03:00,
          // matching the 3-second clips. A negative result throws.
          if (index.AddClipByIndex(page.Buttons[b].Title, "00:00:00:00", "00:00:03:00", "", "", name, pageNo,
                                   buttonNo, 1, page.Buttons[b].Clips[c]) < 0)
            throw Failure("cannot add clip " + name);
        }
      }
    }
  }
  {
    kestrel::db::TGlossary glossary(engine.Lib, engine.Context, Folder(folder));
    for (const auto &[term, definition] : course.Terms) glossary.AddTerm(term, definition);
  }
  // The only entry is the course id, e.g. "CourseId=KST101".
  WriteFile(disc / course.MovieDir / "Course.ini", Crlf({"[Main]", std::string("CourseId=") + course.Id}));
}

// The practice test: every question type, with hints, references, exhibit
// pictures and two simulations (the course's challenges).
void WriteTest(Engine &engine, const Options &o, const fs::path &disc) {
  // The test tables go into Database/KST101T, the folder named by kTestFolder.
  const fs::path db = disc / "Database";
  const fs::path testDir = db / "KST101T";
  fs::create_directories(testDir);

  // Exhibits.
  const std::string exhibit1 = BmpBytes(SheetPicture("Budget.xls", "File  Edit  View  Insert  Format",
                                                     QRect(120, 80, 80, 20), "Exhibit: the cell B2 is selected"));
  const std::string exhibit2 = BmpBytes(SheetPicture("Sales.xls", "File  Edit  View  Insert  Format",
                                                     QRect(40, 60, 240, 80), "Exhibit: the range A1:C4"));
  WriteFile(testDir / "exhibit1.bmp", exhibit1);
  WriteFile(testDir / "exhibit2.bmp", exhibit2);

  // Simulations, through simbuild.
  struct Frame {
    QString Menu;
    QRect Region;
    QString Note;
    std::string Action;
    std::string Text;
  };
  // Draws each frame as a PNG in <cache>/sim-<name>, writes simulation.txt beside them and runs
  // simbuild on it with the test folder as target. It returns the built file's bytes, so the
  // question row gets the same bytes as the file on the disc.
  auto makeSim = [&](const std::string &name, const std::string &title, const std::vector<Frame> &frames) {
    const fs::path work = o.Cache / ("sim-" + name);
    fs::create_directories(work);
    // The description starts with a header whose Frames count equals the number of [FrameN]
    // sections that follow, numbered from 1.
    std::vector<std::string> desc = {"[Simulation]", "Version=1", "Title=" + title,
                                     "Frames=" + std::to_string(frames.size())};
    for (size_t i = 0; i < frames.size(); ++i) {
      const Frame &f = frames[i];
      const std::string pic = "frame" + std::to_string(i + 1) + ".png";
      SheetPicture(QString::fromStdString(title), f.Menu, f.Region, f.Note)
          .save(QString::fromStdString((work / pic).string()), "PNG");
      desc.push_back("");
      desc.push_back("[Frame" + std::to_string(i + 1) + "]");
      desc.push_back("Picture=" + pic);
      desc.push_back("Action=" + f.Action);
      // Written as x,y,width,height, e.g. "Region=8,26,30,18" for the File menu.
      desc.push_back("Region=" + std::to_string(f.Region.x()) + "," + std::to_string(f.Region.y()) + "," +
                     std::to_string(f.Region.width()) + "," + std::to_string(f.Region.height()));
      if (!f.Text.empty()) desc.push_back("Text=" + f.Text);
    }
    WriteFile(work / "simulation.txt", Crlf(desc));
    const fs::path out = testDir / name;
    QProcess proc;
    proc.setProcessChannelMode(QProcess::ForwardedChannels);
    proc.start(QString::fromStdString(o.SimBuild.string()),
               {QString::fromStdString((work / "simulation.txt").string()), QString::fromStdString(out.string())});
    // Failing to start, failing to finish or a non-zero exit all throw.
    if (!proc.waitForStarted() || !proc.waitForFinished(-1) || proc.exitCode() != 0)
      throw Failure("simbuild failed for " + name);
    // The output file stays in the test folder; its bytes are also stored in the question row.
    return ReadFile(out);
  };
  // Three frames: click File, click Save As, type Budget.
  const std::string sim1 = makeSim(
      "save.sim", "Saving a workbook",
      {{"File  Edit  View  Insert  Format", QRect(8, 26, 30, 18), "Step 1: open the File menu", "click", ""},
       {"File  >  Save As...", QRect(60, 26, 90, 18), "Step 2: choose Save As", "click", ""},
       {"Save As:  [                    ]", QRect(70, 26, 200, 18), "Step 3: type the name Budget", "type",
        "Budget"}});
  // Two frames: click B11, then type the formula into the formula bar.
  const std::string sim2 = makeSim(
      "sum.sim", "Adding a column",
      {{"File  Edit  View  Insert  Format", QRect(120, 260, 80, 20), "Step 1: click the cell B11", "click", ""},
       // The formula bar: the box takes the whole formula, its "=" included.
       {"fx", QRect(32, 26, 200, 18), "Step 2: type the formula =SUM(B1:B10)", "type", "=SUM(B1:B10)"}});

  // Graphic is the file name written to the question row. File, when set, points at the bytes
  // StoreQuestionFile places in GRAPHICDT. The pointers aim at exhibit1, exhibit2, sim1 and sim2,
  // which live until this function returns.
  struct Question {
    int32_t Type;
    std::string Title, Text, Answer, Hint, Ref, Graphic;
    std::vector<std::string> Choices;  // or the simulation's steps
    const std::string *File = nullptr;
  };
  // Single-choice answers give the correct choice's position, e.g. "2" for B2. The multiple-choice
  // answers equal the sum of 1, 2, 4 and 8 for the first to fourth correct choices: B2 and C4 give
  // 1 + 4 = 5, and SUM and AVERAGE give 1 + 2 = 3.
  const std::vector<Question> questions = {
      {kestrel::db::qtTrueFalse, "Cells", "A cell is where a row and a column meet.", "TRUE",
       "Think of the grid on the worksheet.", "Page 1, The Workspace.", "", {}},
      {kestrel::db::qtSingleChoice, "The active cell", "Which cell is selected in the exhibit?", "2",
       "Columns are letters, rows are numbers.", "Page 2, Moving Around.", "exhibit1.bmp",
       {"A1", "B2", "C3", "B1"}, &exhibit1},
      {kestrel::db::qtSimulation, "Saving a workbook", "Save the workbook under the name Budget.", "0",
       "Save As is in the File menu.", "Page 1, Saving Your Work.", "save.sim",
       {"Click the File menu.", "Choose Save As.", "Type Budget as the file name."}, &sim1},
      {kestrel::db::qtMultipleChoice, "Ranges", "Which of these cells lie in the range shown in the exhibit?",
       "5", "The range runs from A1 to C4.", "Page 2, Fill and Series.", "exhibit2.bmp",
       {"B2", "D1", "C4", "A5"}, &exhibit2},
      {kestrel::db::qtTrueFalse, "Formulas", "A formula starts with a plus sign.", "FALSE",
       "Look at the first character of =A1+A2.", "Page 3, Your First Formula.", "", {}},
      {kestrel::db::qtSimulation, "Adding a column", "Add up the numbers of B1 to B10 in the cell B11.", "0",
       "Use the SUM function.", "Page 3, Using Functions.", "sum.sim",
       {"Click the cell B11.", "Type =SUM(B1:B10)."}, &sim2},
      {kestrel::db::qtSingleChoice, "Printing", "Where do you find the Print command?", "1",
       "It sits with Save and Open.", "Page 3, Printing a Sheet.", "", {"File menu", "Edit menu", "View menu"}},
      {kestrel::db::qtMultipleChoice, "Functions", "Which of these are functions?", "3",
       "Functions have a name and brackets.", "Page 3, Using Functions.", "",
       {"SUM", "AVERAGE", "B12", "Legend"}},
  };

  // Question id and file bytes, stored only after the test is closed.
  std::vector<std::pair<int32_t, const std::string *>> files;
  {
    // TTesting works on the Database folder itself, where the test parent and test records are
    // kept.
    kestrel::db::TTesting testing(engine.Lib, engine.Context, Folder(db));
    // The last argument is the number of questions, 8.
    testing.AddParent(kParentId, "Spreadsheet Tests", "The practice tests of the spreadsheet courses.", "0:30",
                      int32_t(questions.size()));
    testing.AddTest(kTestId, kParentId, kTestFolder, kTestTable, "Spreadsheet Basics Practice Test");
    // A non-zero result means the test just added cannot be opened, and questions cannot be added.
    if (testing.OpenTest(kTestId) != 0) throw Failure("the new test does not open");
    int32_t num = 0;
    for (const Question &q : questions) {
      // True/false questions always get 2 answers. Every other type counts its Choices, which for
      // a simulation are its steps.
      const int32_t answers = q.Type == kestrel::db::qtTrueFalse ? 2 : int32_t(q.Choices.size());
      // Questions are numbered 1 to 8 in list order. A negative id throws.
      const int32_t id = testing.AddTestQuestion(++num, q.Type, q.Title, q.Text, answers,
                                                 q.Answer, q.Hint, q.Ref, q.Graphic);
      if (id < 0) throw Failure("cannot add question " + q.Title);
      // Choice numbers start at 1.
      for (size_t c = 0; c < q.Choices.size(); ++c) testing.SetTestQuestionXtra(id, int32_t(c + 1), q.Choices[c]);
      if (q.File) files.emplace_back(id, q.File);
    }
    // CloseTest runs before StoreQuestionFile reopens the question table directly.
    testing.CloseTest();
  }
  // Opens "<disc>/Database/KST101T/KSTQ.dbf" once per stored file.
  for (const auto &[id, file] : files) engine.StoreQuestionFile(Folder(testDir) + kTestTable + ".dbf", id, *file);
}

// Adds a row to the courses table for each course on the disc. A returned "0" counts as failure.
void WriteCourses(Engine &engine, const Options &o, const fs::path &disc) {
  kestrel::db::TCourses courses(engine.Lib, engine.Context, Folder(disc / "Database"));
  std::vector<const CourseSpec *> list = {&kCourse1};
  if (o.SecondCourse) list.push_back(&kCourse2);
  for (const CourseSpec *c : list) {
    // Every course points at the same practice test and parent, and is given kSmallClip.
    if (courses.AddCourse(c->Id, c->Title, kTestId, kParentId, c->Folder, c->GenFile, 1, kSmallClip, 0) == "0")
      throw Failure(std::string("cannot add course ") + c->Id);
  }
}

// The skin install.ini selects: `wanted` when the folder holds it, else the
// first in name order.
std::string ChooseSkin(const fs::path &skins, const std::string &wanted) {
  // An empty result, when Skins is missing or holds no folders, makes MakeDisc copy no skins and
  // write an empty SkinDir.
  if (!wanted.empty() && fs::is_directory(skins / wanted)) return wanted;
  std::vector<std::string> names;
  if (fs::is_directory(skins))
    for (const auto &e : fs::directory_iterator(skins))
      if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names.empty() ? std::string() : names.front();
}

// Writes install.ini. Each Num… count must equal the number of numbered sections written for it.
void WriteInstallScript(const Options &o, const fs::path &disc, const std::string &skin) {
  std::vector<const CourseSpec *> list = {&kCourse1};
  if (o.SecondCourse) list.push_back(&kCourse2);
  const std::string key = "\\Software\\Brightmoor\\Kestrel\\Lantern";
  std::vector<std::string> s = {
      "; The demo course disc: installs the Kestrel player with its engine library",
      "; and skins, and enters the disc's courses into the player's database.",
      "[Main]",
      "LicenseTxt=\\License.txt",
      "Version=" + o.Version,
      "Program Name=Kestrel",
      "Setup Name=CorvaneInstall",
      "UninstallIni Name=KestrelUninstall.ini",
      "DefaultInstallDir=c:\\Program Files\\Kestrel",
      "InstallDirRoot=HKEY_LOCAL_MACHINE",
      "Install Dir Root=HKEY_LOCAL_MACHINE",
      "Key=" + key,
      "String=InstallDir",
      "ExeName=Lantern",
      "NumPreInstalledCourses=" + std::to_string(list.size()),
  };
  // One PreN entry per course id, N counted from 1.
  for (size_t i = 0; i < list.size(); ++i) s.push_back("Pre" + std::to_string(i + 1) + "=" + list[i]->Id);
  // Three fixed groups (programs, skins, help) plus one per course: 4, or 5 with the second
  // course.
  const int groups = 3 + int(list.size());
  // NumDllToReg is 1 for the engine plus one per --shared-dll, matching RegDll1 … RegDllN below.
  s.insert(s.end(), {
      "DatabaseRoot=HKEY_LOCAL_MACHINE",
      "DatabaseKey=" + key,
      "DatabaseString=CourseDatabase",
      "NumWaitForApps=1",
      "NumDeletes=0",
      "NumGroups=" + std::to_string(groups),
      "NumDllToReg=" + std::to_string(1 + o.SharedDlls.size()),
      "NumInis=0",
      "NumLinks=1",
      "NumRegKeys=1",
      "NumCourseItems=" + std::to_string(list.size()),
      "",
      "[WaitForApps1]",
      "WindowClassName=Lantern",
      "Description=Waiting for the Kestrel player to close...",
      "",
      "[Group1]",
      "Description=Copying the player...",
      "Source=\\Program\\*.*",
      "Dest=<InstallDir>",
      "FilesOnly=true",
      "",
      "[Group2]",
      "Description=Copying the skins...",
      "Source=\\Skins\\*.*",
      "Dest=<InstallDir>\\Skins",
      "",
      "[Group3]",
      "Description=Copying the help pages...",
      "Source=\\Help\\*.*",
      "Dest=<InstallDir>\\Help",
  });
  for (size_t i = 0; i < list.size(); ++i) {
    // The course's folder without its trailing backslash, used both as the disc source and as the
    // Data subfolder.
    const std::string folder = std::string(list[i]->Folder).substr(0, std::string(list[i]->Folder).size() - 1);
    // Groups continue from 4 after the three fixed ones: Group4 is the first course, Group5 the
    // second.
    s.insert(s.end(), {"", "[Group" + std::to_string(4 + i) + "]",
                       "Description=Copying the movie index of " + std::string(list[i]->Title) + "...",
                       "Source=\\Database\\" + folder + "\\*.*", "Dest=<InstallDir>\\Data\\" + folder,
                       "FilesOnly=true"});
  }
  // The engine library goes to the install folder without a version check. Shared libraries below
  // go to the system folder with CheckVersion=true.
  s.insert(s.end(), {
      "",
      "[RegDll1]",
      "Description=Installing the database engine...",
      "Source=\\System\\libc4dstand.so",
      "Dest=<InstallDir>\\libc4dstand.so",
      "Shared=true",
      "CheckVersion=false",
      "RegAnyway=false",
      "ChangeDir=false",
      "Dir=<InstallDir>",
      "RegFile=false",
      "NoDelete=false",
      "",
      "[Updating files1]",
      "Description=Checking the database engine...",
  });
  for (size_t i = 0; i < o.SharedDlls.size(); ++i) {
    const std::string name = o.SharedDlls[i].filename().string();
    // Shared libraries are numbered from 2, since RegDll1 is the engine.
    const std::string n = std::to_string(2 + i);
    s.insert(s.end(), {"", "[RegDll" + n + "]", "Description=Installing " + name + "...",
                       "Source=\\System\\" + name, "Dest=<SystemDir>\\" + name, "Shared=true",
                       "CheckVersion=true", "RegAnyway=false", "ChangeDir=false", "Dir=<InstallDir>",
                       "RegFile=false", "NoDelete=false", "", "[Updating files" + n + "]",
                       "Description=Checking " + name + "..."});
  }
  // SetUpPrefix reads RegKey and CourseItem sections back by position: first Root, then Key, then
  // the values. The order of those lines matters.
  s.insert(s.end(), {
      "",
      "[Link1]",
      "Descr=Making the Start Menu entry...",
      "Dest=\\Kestrel",
      "FileName=<InstallDir>\\Lantern",
      "WorkingDir=<InstallDir>",
      "Description=Kestrel course player",
      "Params=",
      "LinkName=\\Kestrel.desktop",
      "",
      "[RegKey1]",
      "Root=HKEY_LOCAL_MACHINE",
      "Key=" + key,
      "InstallDir=<InstallDir>",
      "DatabaseDir=<InstallDir>\\Data",
      "CourseDatabase=<InstallDir>\\Data\\",
      "GraphicDir=<InstallDir>\\Skins",
      "SkinDir=" + (skin.empty() ? std::string() : skin + "\\"),
      "HelpDir=<InstallDir>\\Help",
  });
  // Each course key holds StreamDir, e.g. "<CurrentDrive>:\Movies\", so movies are read from the
  // drive the disc is in.
  for (size_t i = 0; i < list.size(); ++i) {
    s.insert(s.end(), {"", "[CourseItem" + std::to_string(i + 1) + "]", "Root=HKEY_LOCAL_MACHINE",
                       "Key=" + key + "\\" + list[i]->Id,
                       "StreamDir=<CurrentDrive>:\\" + std::string(list[i]->MovieDir) + "\\"});
  }
  // install.ini is written last, once every file it names is on the disc.
  WriteFile(disc / "install.ini", Crlf(s));
}

void MakeDisc(const Options &o) {
  // Absolute, so the paths handed to ffmpeg, simbuild and the engine do not depend on the working
  // folder.
  const fs::path disc = fs::absolute(o.Out);
  // Deletes everything already at Out. The default cache sits beside it, not inside, so it
  // survives.
  fs::remove_all(disc);
  fs::create_directories(disc);

  // Programs.
  CopyFileTo(o.Bin / "Lantern", disc / "Program" / "Lantern");
  CopyFileTo(o.Bin / "libc4dstand.so", disc / "System" / "libc4dstand.so");
  for (const fs::path &dll : o.SharedDlls) CopyFileTo(dll, disc / "System" / dll.filename());
  // The installer is copied only when the build has it; its absence is not an error.
  if (fs::is_regular_file(o.Bin / "CorvaneInstall")) CopyFileTo(o.Bin / "CorvaneInstall", disc / "CorvaneInstall");

  // Skins.
  const std::string skin = ChooseSkin(o.Skins, o.Skin);
  fs::create_directories(disc / "Skins");
  // With a skin chosen, every skin folder is copied, not only the chosen one.
  if (!skin.empty()) {
    for (const auto &e : fs::directory_iterator(o.Skins))
      if (e.is_directory()) CopyTree(e.path(), disc / "Skins" / e.path().filename());
  }
  else std::fprintf(stderr, "demodisc: no skins in %s yet; the disc carries none\n", o.Skins.string().c_str());

  WriteFile(disc / "License.txt",
            Crlf({"Kestrel demo course", "", "This disc holds a demonstration course made for trying the player.",
                  "Its pictures, sounds and texts may be copied freely."}));
  WriteFile(disc / "Help" / "index.html",
            "<html><head><title>Kestrel help</title></head><body>\n<h1>Kestrel</h1>\n"
            "<p>Choose a chapter button to watch its clips; the player goes on to the next button by itself.</p>\n"
            "<p>The Directory lists every page and button; a check mark shows what you have watched.</p>\n"
            "<p>Challenges let you practise in simulations; the Test button starts the practice test.</p>\n"
            "</body></html>\n");

  // Clips.
  ClipMaker clips(o.FFmpeg, o.Cache);
  // Clips are queued before any table is written, and Run makes them all at once.
  AddCourseClips(clips, kCourse1, disc);
  // Demonstration clips d1 and d2 are large, 3 seconds long, at 600 and 700 Hz, in the first
  // course's movie folder.
  for (int d = 1; d <= 2; ++d)
    clips.Add({"d" + std::to_string(d), disc / kCourse1.MovieDir,
               "Demonstration\nChallenge " + std::to_string(d), 616, 324, 3.0, 500 + 100 * d, "testsrc2"});
  if (o.SecondCourse) AddCourseClips(clips, kCourse2, disc);
  // Run throws on any ffmpeg failure, before any table exists.
  clips.Run();

  // Tables.
  {
    // The engine lives only in this block. Every table class is destroyed before it, and the
    // library is freed before install.ini is written.
    Engine engine;
    WriteCourse(engine, kCourse1, disc);
    if (o.SecondCourse) WriteCourse(engine, kCourse2, disc);
    WriteTest(engine, o, disc);
    WriteCourses(engine, o, disc);
  }
  WriteInstallScript(o, disc, skin);
  std::printf("demodisc: the demo disc is in %s (version %s)\n", disc.string().c_str(), o.Version.c_str());
}

// ---- Setting up a prefix from a disc -------------------------------------------

// The value of KEY in [SECTION] of a small INI text (first match, case aside).
std::map<std::string, std::vector<std::pair<std::string, std::string>>> ReadIni(const fs::path &path) {
  // Returns each section as its key/value pairs in file order, under the section name in lower
  // case. Keys keep their case and duplicates are all kept. Pairs before any section go under "".
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> ini;
  std::istringstream in(ReadFile(path));
  std::string line, section;
  // Strips trailing CR and spaces and leading spaces; tabs stay.
  auto trim = [](std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
  };
  auto lower = [](std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  while (std::getline(in, line)) {
    line = trim(line);
    // Lines starting with ';' are comments and are skipped.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Takes the text between '[' and the first ']', e.g. "[CourseItem1]" gives "courseitem1".
      // Without a ']', find returns npos and the rest of the line is taken.
      section = lower(line.substr(1, line.find(']') - 1));
      continue;
    }
    const auto eq = line.find('=');
    // Lines without '=' are dropped.
    if (eq != std::string::npos) ini[section].emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  return ini;
}

// Reads install.ini back from the disc and does what its copy groups and registry sections would
// do, with fixed paths.
void SetUpPrefix(const fs::path &discIn) {
  const fs::path disc = fs::absolute(discIn);
  if (!fs::is_regular_file(disc / "install.ini")) throw Failure("no install.ini in " + disc.string());
  auto ini = ReadIni(disc / "install.ini");
  // The registry values below point at D:, so that drive must be the disc.
  kestrel::MapDrive('D', disc.string());

  const fs::path drivec = kestrel::NativeDriveC();
  const fs::path install = drivec / "Program Files" / "Kestrel";
  const std::string installWin = "C:\\Program Files\\Kestrel";
  CopyFileTo(disc / "Program" / "Lantern", install / "Lantern");
  CopyFileTo(disc / "System" / "libc4dstand.so", install / "libc4dstand.so");
  // Removing Skins first keeps skins that the disc lacks from lingering after CopyTree merges.
  fs::remove_all(install / "Skins");
  CopyTree(disc / "Skins", install / "Skins");
  CopyTree(disc / "Help", install / "Help");

  // The database: the disc's, on the first set-up only.
  const fs::path data = install / "Data";
  // The courses table decides: without it the whole Database folder is copied, learners included.
  if (!fs::exists(data / "Courses.dbf")) {
    CopyTree(disc / "Database", data);
    std::printf("demodisc: the course database is in %s\n", data.string().c_str());
  } else {
    // Course folders of a newer disc.
    for (const auto &e : fs::directory_iterator(disc / "Database"))
      if (e.is_directory() && !fs::exists(data / e.path().filename())) CopyTree(e.path(), data / e.path().filename());
  }

  // Replaces only the first occurrence of each macro. For example, "<CurrentDrive>:\Movies2\"
  // becomes "D:\Movies2\", and "<InstallDir>\Help" becomes "C:\Program Files\Kestrel\Help".
  auto expand = [&](std::string v) {
    const std::string macro = "<InstallDir>";
    if (auto at = v.find(macro); at != std::string::npos) v.replace(at, macro.size(), installWin);
    const std::string drive = "<CurrentDrive>";
    if (auto at = v.find(drive); at != std::string::npos) v.replace(at, drive.size(), "D");
    return v;
  };
  // entries[0] is the Root line and is not read; the key always goes under HKEY_LOCAL_MACHINE.
  // entries[1] is the key path and the rest are string values. A section with fewer than two
  // entries is skipped.
  auto writeSection = [&](const std::vector<std::pair<std::string, std::string>> &entries) {
    if (entries.size() < 2) return;
    kestrel::TRegistry reg(kestrel::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(entries[1].second, true)) throw Failure("cannot write the registry key " + entries[1].second);
    for (size_t i = 2; i < entries.size(); ++i) reg.WriteString(entries[i].first, expand(entries[i].second));
    reg.CloseKey();
  };
  // The map walks sections in name order, so the courseitem sections are written before regkey1.
  for (const auto &[name, entries] : ini) {
    if (name.rfind("regkey", 0) == 0 || name.rfind("courseitem", 0) == 0) writeSection(entries);
  }
  std::printf("demodisc: set up %s from %s\n", kestrel::PrefixFolder().c_str(), disc.string().c_str());
}

}  // namespace

int main(int argc, char **argv) {
  // Offscreen rendering is chosen only when the caller has not set a platform, so the QPainter and
  // QFont work runs without a display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // It runs with every build and under ./run.sh: nothing stray on the terminal.
  kestrel::EnsureRuntimeFolder();
  // QImage text drawing with QFont needs a QGuiApplication to exist.
  QGuiApplication app(argc, argv);
  Options o;
  fs::path setUp;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      // Takes the next argument as the option's value; an option given last without one throws.
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw Failure(a + " needs a value");
        return argv[++i];
      };
      if (a == "--out") o.Out = value();
      else if (a == "--bin") o.Bin = value();
      else if (a == "--skins") o.Skins = value();
      else if (a == "--cache") o.Cache = value();
      else if (a == "--simbuild") o.SimBuild = value();
      else if (a == "--ffmpeg") o.FFmpeg = value();
      else if (a == "--version") o.Version = value();
      else if (a == "--skin") o.Skin = value();
      else if (a == "--second-course") o.SecondCourse = true;
      else if (a == "--shared-dll") o.SharedDlls.emplace_back(value());
      else if (a == "--set-up-prefix") setUp = value();
      else throw Failure("unknown argument " + a);
    }
    // --set-up-prefix wins. The other options are parsed but not used, and no disc is made.
    if (!setUp.empty()) {
      SetUpPrefix(setUp);
      return 0;
    }
    if (o.Out.empty() || o.Bin.empty())
      throw Failure("usage: demodisc --out DISC --bin PROGRAMS [--skins DIR] [--cache DIR] [--simbuild PATH] "
                    "[--ffmpeg PATH] [--skin NAME] [--version V] [--second-course] [--shared-dll DLL]... "
                    "| --set-up-prefix DISC");
    // For example, --out /tmp/disc gives the cache /tmp/disc-cache, outside the folder MakeDisc
    // deletes.
    if (o.Cache.empty()) o.Cache = o.Out.string() + "-cache";
    if (o.SimBuild.empty()) o.SimBuild = o.Bin / "simbuild";
    // Made absolute here, since the cache paths go to ffmpeg and simbuild.
    o.Cache = fs::absolute(o.Cache);
    MakeDisc(o);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "demodisc: %s\n", e.what());
    return 1;
  }
  return 0;
}
