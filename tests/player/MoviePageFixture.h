// A player on a small course of its own: a fresh prefix, the player's
// registry key, a data folder with the course's movie index built through
// TIndex, a movie folder with a file per clip, the learner's assignment, and
// the program's windows with a fake media backend whose clips end when the
// test says so.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DemoSkin.h"
#include "FakeMediaBackend.h"
#include "Lantern.h"
#include "MediaPlayer.h"
#include "Messages.h"
#include "Prefix.h"
#include "Registry.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTGlossary.h"
#include "uTIndex.h"
#include "uTTesting.h"
#include "screens/uLantern.h"

namespace kestrel::test {

// Clip counts per button, per page: {{2, 1}, {1}} is a course of two pages,
// the first with two buttons (of 2 and 1 clips), the second with one.
using CourseShape = std::vector<std::vector<int>>;

class MoviePageTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-movies-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    setenv("KESTREL_PREFIX", (root + "/prefix").c_str(), 1);
    ResetPrefix();
    data = root + "/data";
    movies = root + "/movies/";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(movies);
    InstallDemoSkin(root + "/skins", "Harbor");
    TRegistry reg(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Brightmoor\\Kestrel\\Lantern", true));
    reg.WriteString("DatabaseDir", data);
    reg.WriteString("GraphicDir", root + "/skins");
    reg.WriteString("SkinDir", "Harbor\\");
    reg.WriteString("HelpDir", root + "/help");
    reg.CloseKey();
    previous_ = SetMessageHandler([this](const std::string &t) { messages.push_back(t); });
  }

  void TearDown() override {
    Stop();
    SetMessageHandler(previous_);
    ResetPrefix();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Writes course `id`'s movie index (titles "Page p", "Button p.b", clip
  // files "<id>p<p>b<b>c<c>") into the data folder and its clip files into
  // the movie folder. Needs the engine: call after Start.
  void MakeCourse(const std::string &id, const CourseShape &shape, int32_t clipType = 0) {
    std::filesystem::create_directories(data + "/" + id);
    db::TIndex index(player::Form1->EngineLibrary, player::Form1->Context, data + "/" + id + "/");
    for (size_t p = 0; p < shape.size(); ++p) {
      const int32_t page = index.AddPageByIndex("Page " + std::to_string(p + 1));
      for (size_t b = 0; b < shape[p].size(); ++b) {
        const int32_t button = index.AddButtonByIndex("Button " + std::to_string(p + 1) + "." + std::to_string(b + 1), page);
        for (int c = 1; c <= shape[p][b]; ++c) {
          const std::string name = ClipFile(id, int(p + 1), int(b + 1), c);
          index.AddClipByIndex("Clip", "", "", "", "", name, page, button, 0, clipType);
          std::ofstream(movies + name + ".avi") << "clip";
        }
      }
    }
  }

  static std::string ClipFile(const std::string &id, int p, int b, int c) {
    return id + "p" + std::to_string(p) + "b" + std::to_string(b) + "c" + std::to_string(c);
  }

  // Creates the program's windows (start-up runs) with the fake backend.
  void Start() {
    ASSERT_TRUE(player::CreateProgramWindows());
    form = player::Form1;
    form->MediaPlayer1 = std::make_unique<TMediaPlayer>(std::make_unique<FakeMediaBackend>());
    form->BindMediaPlayer();
    fake = &static_cast<FakeMediaBackend &>(form->MediaPlayer1->Backend());
  }

  // The learner `user` opens course `id` as course selection leaves it.
  void Open(const std::string &id, int32_t user = 1, const std::string &marks = std::string(), bool store = false) {
    form->UserId = user;
    form->CourseId = id;
    form->StreamDir = movies;
    if (!form->Assignment->GoToAssignment(user, id)) form->Assignment->AddAssignment(user, 258, 0, id);
    if (store) form->Assignment->SetBookmarks(marks);
    form->Glossary.reset();
    form->Index = std::make_unique<db::TIndex>(form->EngineLibrary, form->Context, data + "/" + id + "/");
    form->Glossary = std::make_unique<db::TGlossary>(form->EngineLibrary, form->Context, data + "/" + id + "/");
    // The course's test, opened as course selection opens it.
    if (form->Courses->GoToCourseId(id)) {
      const std::string test = form->Courses->GetTestId();
      if (!test.empty()) form->Testing->OpenTest(test);
    }
  }

  // The messages shown, less the one a course without a practice test gets
  // when its challenge list is built.
  std::vector<std::string> UnexpectedMessages() const {
    std::vector<std::string> shown;
    for (const std::string &m : messages)
      if (m != "Test not open" || form->Testing->IsOpen) shown.push_back(m);
    return shown;
  }

  // Ends the run as the program does (shut-down saves the marks).
  void Stop() {
    if (form) player::DestroyProgramWindows();
    form = nullptr;
    fake = nullptr;
  }

  // Lets posted events (notices, the chapter bar's events) and timers run.
  static void Settle(int ms = 0) {
    QElapsedTimer t;
    t.start();
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (ms > 0) QThread::msleep(2);
    } while (t.elapsed() < ms);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // Waits for `done`, up to `ms`.
  static bool WaitFor(const std::function<bool()> &done, int ms = 2000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(1);
    }
    return true;
  }

  // The base name of the clip the backend has loaded ("" when none).
  std::string Loaded() const {
    if (!fake || !fake->IsLoaded()) return "";
    return std::filesystem::path(fake->LoadedPath()).stem().string();
  }

  // Enters the movie page and waits for the entry's first clip.
  void EnterAndWaitForClip() {
    form->SetScreen(player::scMoviePage);
    ASSERT_TRUE(WaitFor([this] { return fake->IsLoaded() && !fake->IsPaused(); })) << "no clip started";
  }

  // Ends the playing clip and lets the page move on.
  void EndClip() {
    ASSERT_TRUE(fake->EndClip()) << "no clip was playing";
    Settle();
  }

  std::string root, data, movies;
  std::vector<std::string> messages;
  player::TForm1 *form = nullptr;
  FakeMediaBackend *fake = nullptr;

 private:
  MessageHandler previous_;
};

}  // namespace kestrel::test
