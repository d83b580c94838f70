// Shots of the demo disc's course with its clips playing: the intro movie,
// and the movie page with the directory open, a small-window clip and a
// full-size one.
#include <QElapsedTimer>
#include <QLabel>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "DynLib.h"
#include "MediaPlayer.h"
#include "Screens.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTGlossary.h"
#include "uTIndex.h"
#include "panels/udirectory.h"
#include "screens/uLantern.h"

using namespace kestrel::player;

namespace {

// Opens the demo disc's course as course selection leaves it; false when
// the disc has not been made.
bool OpenDemoCourse() {
  const std::string disc = kestrel::ProgramFolder() + "../demo-disc/";
  const std::string course = disc + "Database/KST101/";
  if (!std::filesystem::exists(course + "index.dbf")) return false;
  setenv("KESTREL_MEDIA_OUTPUT", "noaudio", 0);
  Form1->MediaPlayer1 = std::make_unique<kestrel::TMediaPlayer>();
  Form1->BindMediaPlayer();
  Form1->UserId = 1;
  Form1->CourseId = "KST101";
  Form1->StreamDir = disc + "Movies/";
  // The course's row as an install copies it from the disc, so the course
  // list and the floating windows show its title.
  if (!Form1->Courses->Exists("KST101")) {
    kestrel::db::TCourses discCourses(Form1->EngineLibrary, Form1->Context, disc + "Database/");
    if (discCourses.GoToCourseId("KST101"))
      Form1->Courses->AddCourse("KST101", discCourses.GetTitle(), discCourses.GetTestId(), discCourses.GetParentId(),
                                discCourses.GetPath(), discCourses.GetGenFile(), discCourses.GetNumCert(), 0,
                                discCourses.GetLogonReq());
  }
  if (Form1->Courses->GoToCourseId("KST101"))
    Directory->lblTitle->setText(QString::fromStdString(Form1->Courses->GetTitle()));
  if (!Form1->Assignment->GoToAssignment(1, "KST101")) Form1->Assignment->AddAssignment(1, 258, 0, "KST101");
  Form1->Index = std::make_unique<kestrel::db::TIndex>(Form1->EngineLibrary, Form1->Context, course);
  Form1->Glossary = std::make_unique<kestrel::db::TGlossary>(Form1->EngineLibrary, Form1->Context, course);
  return true;
}

// Waits until the clip has played a second, so its picture is on the screen.
void WatchASecond() {
  QElapsedTimer t;
  t.start();
  while (Form1->MediaPlayer1->Mode() != kestrel::mpPlaying && t.elapsed() < 5000) kestrel::screens::Shot::Settle(20);
  kestrel::screens::Shot::Settle(1000);
}

}  // namespace

// The course's intro movie playing in its frame.
KESTREL_SHOT(movies_intro) {
  if (!OpenDemoCourse()) {
    std::fprintf(stderr, "screens: movies_intro: no demo disc (build the demo_disc target)\n");
    shot.Grab(nullptr);
    return;
  }
  Form1->SetScreen(scIntroMovie);
  WatchASecond();
  shot.GrabScreen();
  Form1->SetScreen(scCourseSelection);
}

KESTREL_SHOT(movies_page) {
  if (!OpenDemoCourse()) {
    std::fprintf(stderr, "screens: movies_page: no demo disc (build the demo_disc target)\n");
    shot.Grab(nullptr);
    return;
  }
  // Button 1 of page 1 plays a small-window clip, button 2 a full-size one.
  Form1->CurrentPage = 1;
  Form1->CurrentButton = 1;
  Form1->Bookmarks.clear();
  Form1->SetScreen(scMoviePage);
  WatchASecond();
  Directory->show();
  shot.GrabScreen("small");
  Directory->hide();
  Form1->GoToPageButton(1, 2);
  WatchASecond();
  Directory->show();
  shot.GrabScreen("large");
  Directory->hide();
  Form1->SetScreen(scCourseSelection);
}
