// The student log of many users to PDF: time, pages and peak memory.
//
//   report_bench [USERS] [OUT.pdf]    (default 10000 users, a scratch file)
//
// Run it for two sizes (e.g. 1000 and 10000) to see that memory does not
// grow with the number of pages: every page is written and forgotten.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reports/Report.h"
#include "reports/uStudentLog.h"

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int users = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string out =
      argc > 2 ? argv[2] : (QDir::tempPath() + "/kestrel-student-log-bench.pdf").toStdString();

  std::vector<kestrel::player::StudentLogRow> rows;
  rows.reserve(static_cast<size_t>(users));
  for (int i = 0; i < users; ++i) {
    kestrel::player::StudentLogRow row;
    row.UserName = "user" + std::to_string(i);
    row.RealName = "First" + std::to_string(i) + " Last" + std::to_string(i % 977);
    row.HasCourse = i % 7 != 0;  // every seventh user without a test assignment
    if (row.HasCourse) {
      row.Course = "Course Test " + std::to_string(i % 13);
      row.LastPost = std::to_string(i % 101) + "%";
      row.BestPost = std::to_string((i * 7) % 101) + "%";
    }
    rows.push_back(std::move(row));
  }

  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  kestrel::player::TStudentLog log;
  log.SetRows(std::move(rows));
  QElapsedTimer timer;
  timer.start();
  std::string error;
  if (!log.QuickRep1->ExportToPdf(out, &error)) {
    std::fprintf(stderr, "report_bench: %s\n", error.c_str());
    return 1;
  }
  const qint64 ms = timer.elapsed();
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  std::printf("users %d  pages %d  time %.3f s  peak RSS %ld MiB (before the run %ld MiB)  file %s\n", users,
              log.QuickRep1->LastPageCount(), ms / 1000.0, after.ru_maxrss / 1024, before.ru_maxrss / 1024,
              out.c_str());
  return 0;
}
