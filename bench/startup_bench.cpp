// The player's start-up on a large database, timed from outside ctest.
//
//   bench_startup prepare DIR   makes DIR/prefix (registry key, demo skin)
//                               and DIR/data with 10,000 users and 1,000
//                               courses
//   bench_startup run DIR       starts the player on it and, once the first
//                               screen is shown, prints the time since
//                               KESTREL_BENCH_T0 (ns, set by the caller just
//                               before it started this process) and the
//                               peak resident memory
//
// bench/run-startup.sh does both and repeats the run.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DynLib.h"
#include "Lantern.h"
#include "MessageService.h"
#include "Prefix.h"
#include "Registry.h"
#include "c4dstand.h"
#include "uTCourses.h"
#include "uTUser.h"
#include "screens/uLantern.h"

namespace fs = std::filesystem;
using namespace kestrel;

namespace {

constexpr int kUsers = 10000;
constexpr int kCourses = 1000;

void UsePrefix(const fs::path &dir) {
  setenv("KESTREL_PREFIX", (dir / "prefix").c_str(), 1);
  ResetPrefix();
}

int Prepare(const fs::path &dir) {
  fs::create_directories(dir / "data");
  UsePrefix(dir);
  const fs::path skins = fs::path(ProgramFolder()) / ".." / "skins";
  fs::create_directories(dir / "skins");
  fs::copy(skins / "Harbor", dir / "skins" / "Harbor", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  {
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.OpenKey(player::kProgramKey, true);
    reg.WriteString("DatabaseDir", (dir / "data").string());
    reg.WriteString("GraphicDir", (dir / "skins").string());
    reg.WriteString("SkinDir", "Harbor\\");
    reg.WriteString("HelpDir", (dir / "help").string());
  }
  ModuleHandle engine = LoadLibrary("C4DSTAND.DLL");
  if (!engine) {
    std::fprintf(stderr, "bench_startup: no engine library: %s\n", LastLibraryError().c_str());
    return 1;
  }
  EngineContext ctx = code4initP();
  code4errOpen(ctx, 0);
  code4safety(ctx, 0);
  const std::string data = (dir / "data").string() + "/";
  {
    // One user through the table class (so the table has its layout), the
    // rest written straight through the engine: hashing 10,000 passwords
    // would time the hash, not the start-up.
    db::TUser users(engine, ctx, data);
    db::UserInfoStruct first;
    first.UserName = "user00001";
    first.Password = "secret";
    first.FirstName = "First";
    first.LastName = "Learner";
    users.AddUser(first);
    db::TCourses courses(engine, ctx, data);
    for (int i = 1; i <= kCourses; ++i) {
      char id[16], title[64], test[16];
      std::snprintf(id, sizeof id, "C%04d", i);
      std::snprintf(title, sizeof title, "Course number %d", i);
      std::snprintf(test, sizeof test, "T%04d", i);
      courses.AddCourse(id, title, test, "", std::string("c") + id + "\\", "intro", 1, 0, 0);
    }
  }
  TableHandle t = d4open(ctx, (data + "Users").c_str());
  if (!t) {
    std::fprintf(stderr, "bench_startup: cannot open the user table\n");
    return 1;
  }
  FieldHandle fId = d4field(t, "ID"), fName = d4field(t, "USERNAME"), fFirst = d4field(t, "FIRSTNAME"),
              fLast = d4field(t, "LASTNAME");
  for (int i = 2; i <= kUsers; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "user%05d", i);
    d4appendBlank(t);
    f4assignLong(fId, i);
    f4assign(fName, name);
    if (fFirst) f4assign(fFirst, "Learner");
    if (fLast) f4assign(fLast, name);
  }
  d4unlock(t);
  d4close(t);
  code4initUndoP(ctx);
  std::printf("prepared %s: %d users, %d courses\n", dir.c_str(), kUsers, kCourses);
  return 0;
}

int Run(const fs::path &dir, int argc, char **argv) {
  UsePrefix(dir);
  const char *t0 = std::getenv("KESTREL_BENCH_T0");
  // As the player's main does before its application object.
  EnsureRuntimeFolder();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Kestrel");
  ScriptedMessages quiet;  // a message would wait for a click
  if (!player::CreateProgramWindows()) {
    std::fprintf(stderr, "bench_startup: the player did not start\n");
    for (const auto &text : quiet.Texts()) std::fprintf(stderr, "  %s\n", text.c_str());
    return 1;
  }
  player::Form1->show();
  player::Form1->FormShow();
  // Shown: the window is exposed and its first paint has run.
  while (!player::Form1->windowHandle() || !player::Form1->windowHandle()->isExposed())
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  player::Form1->repaint();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const long long nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double ms = t0 ? (nowNs - std::atoll(t0)) / 1e6 : -1;
  std::printf("first screen %u after %.1f ms, peak RSS %.1f MB\n", player::Form1->Screen, ms,
              usage.ru_maxrss / 1024.0);
  player::DestroyProgramWindows();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_startup prepare|run DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path dir = fs::absolute(argv[2]);
  if (mode == "prepare") return Prepare(dir);
  if (mode == "run") return Run(dir, argc, argv);
  std::fprintf(stderr, "usage: bench_startup prepare|run DIR\n");
  return 2;
}
