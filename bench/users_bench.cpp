// The course list of a learner with many installed courses, and the
// directory window with many rows: wall-clock times of the real screens.
//
//   users_bench [COURSES] [ROWS]     (default 1000 courses, 2000 rows)
//
// Course list: the first entry of the course-selection screen assigns the
// learner to every course and its test, then lists them; the second only
// lists. Directory: the rows added, then laid out and painted once. Run it
// for two sizes (e.g. 100 200 and 1000 2000) to see how the times grow.
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchPlayer.h"
#include "DynLib.h"
#include "Lantern.h"
#include "MessageService.h"
#include "Prefix.h"
#include "Registry.h"
#include "uTCourses.h"
#include "uTUser.h"
#include "controls/RowListBox.h"
#include "panels/udirectory.h"
#include "screens/uLantern.h"

using namespace kestrel;
using namespace kestrel::player;

namespace {

double Ms(QElapsedTimer &timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int courses = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rows = argc > 2 ? std::atoi(argv[2]) : 2000;

  QTemporaryDir scratch;
  const std::string data = PrepareBenchSettings(scratch);
  QApplication app(argc, argv);
  ScriptedMessages messages;
  if (!StartBenchPlayer("users_bench", messages)) return 1;
  Form1->show();

  db::UserInfoStruct learner;
  learner.UserName = "learner";
  learner.Password = "secret";
  Form1->UserId = Form1->User->AddUser(learner);
  for (int i = 1; i <= courses; ++i) {
    const std::string id = "C" + std::to_string(i);
    Form1->Courses->AddCourse(id, "Course number " + std::to_string(i), "T" + id, "P", "c" + std::to_string(i) + "\\",
                              "intro", 1, 257, 0);
  }

  QElapsedTimer timer;
  timer.start();
  Form1->SetScreen(scCourseSelection);
  const double first = Ms(timer);
  const int listed = Form1->CourseListbox->count();
  Form1->SetScreen(scLogin);
  timer.restart();
  Form1->SetScreen(scCourseSelection);
  const double second = Ms(timer);
  std::printf("course list, %d courses: first entry (assigning) %.1f ms, second entry %.1f ms, %d rows listed\n",
              courses, first, second, listed);

  const int buttonsPerPage = 9;
  timer.restart();
  Directory->Clear();
  int added = 0;
  for (int page = 1; added < rows; ++page) {
    const std::string title = "Page " + std::to_string(page) + ": working with the course's tools";
    Directory->AddPageRow(title, page);
    ++added;
    for (int button = 1; button <= buttonsPerPage && added < rows; ++button, ++added)
      Directory->AddButtonRow("Button " + std::to_string(button) + " of page " + std::to_string(page), title, page,
                              button, button % 2);
  }
  const double fill = Ms(timer);
  timer.restart();
  Directory->show();
  Directory->SetSelectedRow(rows - 1);  // the current button's row, scrolled into view
  QApplication::processEvents();
  Directory->ListBox1->viewport()->repaint();
  const double layout = Ms(timer);
  std::printf("directory, %d rows: rows added %.1f ms, laid out and painted %.1f ms, total %.1f ms\n",
              Directory->RowCount(), fill, layout, fill + layout);
  DestroyProgramWindows();
  return 0;
}
