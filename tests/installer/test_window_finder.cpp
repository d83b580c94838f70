// The X11 window finder on a virtual display: a window of this program is
// found by its class with this program's process id; processes that ended
// (also those not collected yet) count as ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>

#include "QtTestEnvironment.h"
#include "WindowFinder.h"

namespace kestrel {
namespace {

TEST(X11WindowFinder, FindsATopLevelWindowByClassWithItsProcess) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X display (run-xvfb.sh)";
  WindowFinder &finder = TheWindowFinder();
  EXPECT_FALSE(finder.WindowExists("kestrel-test"));
  QWidget window;
  window.resize(200, 100);
  window.show();
  for (int i = 0; i < 50 && !finder.WindowExists("kestrel-test"); ++i) {
    QApplication::processEvents();
    usleep(20000);
  }
  // WM_CLASS holds the program's name; classes match without regard to case.
  EXPECT_TRUE(finder.WindowExists("KESTREL-TEST"));
  EXPECT_EQ(finder.WindowProcess("kestrel-test"), std::optional<std::int64_t>(getpid()));
  EXPECT_FALSE(finder.WindowExists("NoSuchClass"));
  EXPECT_FALSE(finder.WindowProcess("NoSuchClass").has_value());
}

TEST(X11WindowFinder, EndedProcessesAreNotRunning) {
  EXPECT_TRUE(ProcessIsRunning(getpid()));
  EXPECT_FALSE(ProcessIsRunning(0));
  EXPECT_FALSE(ProcessIsRunning(-1));
  const pid_t child = fork();
  if (child == 0) _exit(0);
  // Ended but not collected: a zombie has ended too.
  for (int i = 0; i < 100 && ProcessIsRunning(child); ++i) usleep(10000);
  EXPECT_FALSE(ProcessIsRunning(child));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(ProcessIsRunning(child));
}

}  // namespace
}  // namespace kestrel
