// Shots of the demo disc's course with its clips playing: the intro movie,
// and the movie page with the directory open, a small-window clip and a
// full-size one.
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Codec.h"
#include "Codebase2.h"
#include "DynLib.h"
#include "IndexTable.h"
#include "MediaPlayer.h"
#include "Messages.h"
#include "Paths.h"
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

namespace {

// A course "BIG" whose one page has `buttons` chapter buttons without clips,
// written as one run of appends (through the table class every row would be
// flushed on its own); its folder's name for the programs.
std::string MakeBigCourse(int32_t buttons) {
  const std::string folder = "big\\";
  QDir().mkpath(QString::fromStdString(kestrel::NativePath(Form1->DatabaseDir + folder)));
  struct Rows : kestrel::db::TableEntries {
    KESTREL_ENTRY(f4assignLong);
  } e;
  e.BindTableEntries(Form1->EngineLibrary, false);
  kestrel::db::BindEntry(Form1->EngineLibrary, "f4assignLong", e.f4assignLong);
  TableHandle table = e.OpenOrCreate(Form1->Context, Form1->DatabaseDir + folder + "index.dbf",
                                     kestrel::db::IndexFields, kestrel::db::IndexTags);
  if (!table) return folder;
  int32_t id = 0;
  auto row = [&](int32_t parent, int32_t number, int32_t type, const std::string &title) {
    e.d4appendBlank(table);
    e.f4assignLong(e.d4field(table, "ID"), ++id);
    e.f4assignLong(e.d4field(table, "PARENTID"), parent);
    e.f4assignLong(e.d4field(table, "INDEX"), number);
    e.f4assignLong(e.d4field(table, "TYPE"), type);
    e.f4assign(e.d4field(table, "TITLE"), title.c_str());
  };
  row(0, 1, kestrel::db::ItemPage, "Every Keyboard Shortcut");
  for (int32_t b = 1; b <= buttons; ++b) row(1, b, kestrel::db::ItemButton, "Shortcut " + std::to_string(b));
  e.d4close(table);
  return folder;
}

}  // namespace

// A page with more buttons than the chapter bar holds: the bar takes what it
// can and the learner is told once, in a plain message, that the rest are
// left out.
KESTREL_SHOT(movies_page_more_buttons_than_the_bar_holds) {
  const std::string folder = MakeBigCourse(5000);
  auto index = std::move(Form1->Index);
  const std::string courseId = Form1->CourseId;
  Form1->CourseId = "BIG";
  Form1->UserId = 1;
  Form1->CurrentPage = 1;
  Form1->CurrentButton = 1;
  if (!Form1->Assignment->GoToAssignment(1, "BIG")) Form1->Assignment->AddAssignment(1, 258, 0, "BIG");
  Form1->Index =
      std::make_unique<kestrel::db::TIndex>(Form1->EngineLibrary, Form1->Context, Form1->DatabaseDir + folder);
  std::string told;
  auto previous = kestrel::SetMessageHandler([&](const std::string &text) { told = text; });
  Form1->SetScreen(scMoviePage);
  kestrel::SetMessageHandler(previous);
  shot.GrabScreen("page");
  QMessageBox box(QMessageBox::NoIcon, Form1->windowTitle(), kestrel::FromAnsi(told), QMessageBox::Ok, Form1);
  shot.GrabDialog(&box, "message");
  Form1->SetScreen(scCourseSelection);
  Form1->Index = std::move(index);
  Form1->CourseId = courseId;
}
