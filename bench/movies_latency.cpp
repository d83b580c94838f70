// movies_latency: how quickly the movie page answers, with real playback.
//
//   bench/run-movies.sh [BUILD_DIR]     (runs this under xvfb-run)
//
// Two figures, each the median of a number of rounds:
//  - press: a click on a chapter button until the first frame of its clip
//    is on the screen;
//  - next: the natural end of a clip (its completion notice) until the first
//    frame of the button's next clip is on the screen.
// The clips are solid colours made with ffmpeg (MS Video 1, PCM sound, as
// course discs carry them), so a frame is told by the colour at the middle
// of the movie panel, read back from the X server.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "DynLib.h"
#include "Lantern.h"
#include "MediaPlayer.h"
#include "Messages.h"
#include "Prefix.h"
#include "Registry.h"
#include "uTAssignment.h"
#include "uTIndex.h"
#include "controls/ChapterBarX_TLB.h"
#include "screens/uLantern.h"

namespace fs = std::filesystem;
using namespace kestrel;
using player::Form1;

namespace {

struct Clip {
  const char *Name;
  QColor Color;
  double Seconds;
};

// Button 1: red then green; button 2 blue; button 3 yellow.
const Clip kClips[] = {{"red", QColor(255, 0, 0), 1.5},
                       {"green", QColor(0, 255, 0), 3.0},
                       {"blue", QColor(0, 0, 255), 8.0},
                       {"yellow", QColor(255, 255, 0), 8.0}};

void MakeClip(const fs::path &folder, const Clip &c) {
  const fs::path out = folder / (std::string(c.Name) + ".avi");
  QProcess p;
  p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     QString("color=c=%1:size=320x240:rate=15:duration=%2").arg(c.Color.name()).arg(c.Seconds),
                     "-f", "lavfi", "-i", QString("sine=frequency=440:duration=%1").arg(c.Seconds), "-vf",
                     "format=rgb555le", "-c:v", "msvideo1", "-c:a", "pcm_s16le", "-ac", "1", "-shortest",
                     QString::fromStdString(out.string())});
  if (!p.waitForFinished(-1) || p.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg failed for %s\n", c.Name);
    std::exit(1);
  }
}

bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 60 && std::abs(a.green() - b.green()) < 60 && std::abs(a.blue() - b.blue()) < 60;
}

// The colour on the screen at the middle of the movie panel.
QColor PanelColor() {
  QWidget *panel = Form1->MoviePanel;
  const QPoint mid = panel->mapToGlobal(QPoint(panel->width() / 2, panel->height() / 2));
  const QPixmap px = QGuiApplication::primaryScreen()->grabWindow(0, mid.x() - 4, mid.y() - 4, 9, 9);
  return px.toImage().pixelColor(4, 4);
}

// Runs the event loop until the panel shows `color`; the elapsed time in
// milliseconds from `start`, or -1 after 5 s.
double WaitForColor(const QElapsedTimer &start, QColor color) {
  while (start.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (Form1->MoviePanel->isVisible() && Near(PanelColor(), color)) return start.nsecsElapsed() / 1e6;
  }
  return -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Report(const char *what, const std::vector<double> &ms) {
  std::printf("%-58s median %7.1f ms  (min %.1f, max %.1f, %zu rounds)\n", what, Median(ms),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  char tmpl[] = "/tmp/kestrel-movies-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  setenv("KESTREL_PREFIX", (root / "prefix").c_str(), 1);
  const fs::path data = root / "data", movies = root / "movies";
  fs::create_directories(data / "B1");
  fs::create_directories(movies);
  for (const Clip &c : kClips) MakeClip(movies, c);
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.OpenKey("\\Software\\Brightmoor\\Kestrel\\Lantern", true);
    reg.WriteString("DatabaseDir", data.string());
    reg.WriteString("GraphicDir", kestrel::ProgramFolder() + "../skins");
    reg.WriteString("SkinDir", "Harbor\\");
    reg.WriteString("HelpDir", root.string());
  }

  QApplication app(argc, argv);
  SetMessageHandler([](const std::string &t) { std::fprintf(stderr, "message: %s\n", t.c_str()); });
  if (!player::CreateProgramWindows()) return 1;
  {
    db::TIndex index(Form1->EngineLibrary, Form1->Context, data.string() + "/B1/");
    const int32_t page = index.AddPageByIndex("Bench");
    const int32_t b1 = index.AddButtonByIndex("Red, then green", page);
    index.AddClipByIndex("red", "", "", "", "", "red", page, b1, 0, 257);
    index.AddClipByIndex("green", "", "", "", "", "green", page, b1, 0, 257);
    const int32_t b2 = index.AddButtonByIndex("Blue", page);
    index.AddClipByIndex("blue", "", "", "", "", "blue", page, b2, 0, 257);
    const int32_t b3 = index.AddButtonByIndex("Yellow", page);
    index.AddClipByIndex("yellow", "", "", "", "", "yellow", page, b3, 0, 257);
  }
  Form1->UserId = 1;
  Form1->CourseId = "B1";
  Form1->StreamDir = movies.string() + "/";
  Form1->Assignment->AddAssignment(1, 258, 0, "B1");
  Form1->Index = std::make_unique<db::TIndex>(Form1->EngineLibrary, Form1->Context, data.string() + "/B1/");
  Form1->move(0, 0);
  Form1->show();
  Form1->FormShow();  // the start-up picture goes
  Form1->SetScreen(player::scMoviePage);
  QElapsedTimer warm;
  warm.start();
  if (WaitForColor(warm, kClips[0].Color) < 0) {
    std::fprintf(stderr, "the first clip never showed in the movie panel\n");
    return 1;
  }

  // A click on another chapter button until its first frame.
  std::vector<double> press;
  for (int i = 0; i < rounds; ++i) {
    const int button = 1 + i % 2;  // blue, yellow, blue, ...
    const QPoint at = Form1->CBX->ButtonRect(button).center();
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(Form1->CBX, Qt::LeftButton, {}, at);
    const double ms = WaitForColor(t, kClips[2 + button - 1].Color);
    if (ms >= 0) press.push_back(ms);
    QTest::qWait(300);
  }

  // The natural end of the red clip until the green one's first frame.
  std::vector<double> next;
  QElapsedTimer ended;
  bool sawEnd = false;
  auto handler = Form1->MediaPlayer1->OnNotify;
  Form1->MediaPlayer1->OnNotify = [&](TMediaPlayer &s) {
    if (s.LastNotice().Ended && s.FileName.find("red") != std::string::npos) {
      ended.start();
      sawEnd = true;
    }
    handler(s);
  };
  for (int i = 0; i < rounds; ++i) {
    sawEnd = false;
    QTest::mouseClick(Form1->CBX, Qt::LeftButton, {}, Form1->CBX->ButtonRect(0).center());
    QElapsedTimer t;
    t.start();
    if (WaitForColor(t, kClips[0].Color) < 0) continue;
    while (!sawEnd && t.elapsed() < 6000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!sawEnd) continue;
    const double ms = WaitForColor(ended, kClips[1].Color);
    if (ms >= 0) next.push_back(ms);
    // Away to another button, so the next round clicks a new one.
    QTest::mouseClick(Form1->CBX, Qt::LeftButton, {}, Form1->CBX->ButtonRect(1).center());
    QTest::qWait(300);
  }

  if (press.empty() || next.empty()) {
    std::fprintf(stderr, "no frames seen: run under an X display (bench/run-movies.sh)\n");
    return 1;
  }
  Report("chapter button press -> first frame of its clip", press);
  Report("natural end of a clip -> first frame of the next clip", next);
  player::DestroyProgramWindows();
  fs::remove_all(root);
  return 0;
}
