#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "Shell.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace kestrel::test {
namespace {

class ShellTest : public PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    disc_ = Folder("disc");
    MapDrive('D', disc_);
  }

  // A script that writes its arguments, one a line, and then its working
  // folder into "args.out" of that folder.
  std::string Script(const std::string &name) {
    const std::string path = disc_ + "/" + name;
    WriteBytes(path,
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.tmp\npwd >> args.tmp\nmv args.tmp args.out\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  std::string disc_;
};

TEST_F(ShellTest, StartsOnlyExistingProgramsByTheirCanonicalPath) {
  FakeShell shell;
  ScopedShell use(shell);
  const std::string tool = Script("Tool.sh");
  fs::create_directories(disc_ + "/Setup");
  WriteBytes(disc_ + "/notes.txt", "not a program");
  fs::create_symlink(tool, disc_ + "/Setup/link.sh");

  struct Case {
    const char *path;
    StartResult result;
  };
  for (const Case &c : {Case{"D:\\missing.exe", StartResult::Missing}, Case{"Q:\\unmapped.exe", StartResult::Missing},
                        Case{"D:\\notes.txt", StartResult::NotExecutable},
                        Case{"D:\\Setup", StartResult::NotExecutable}}) {
    SCOPED_TRACE(c.path);
    std::int64_t pid = -1;
    EXPECT_EQ(StartProgram(c.path, {}, "", &pid), c.result);
    EXPECT_EQ(pid, 0);
  }
  EXPECT_TRUE(shell.started.empty());

  // Found without regard to case; a link is started as the file it names,
  // in that file's folder unless a folder is given.
  std::int64_t pid = 0;
  ASSERT_EQ(StartProgram("D:\\SETUP\\LINK.SH", {"a b", "*"}, "", &pid), StartResult::Started);
  ASSERT_EQ(StartProgram(tool, {}, disc_ + "/Setup"), StartResult::Started);
  ASSERT_EQ(shell.started.size(), 2u);
  const std::string canonical = fs::canonical(tool).string();
  EXPECT_EQ(shell.started[0].program, canonical);
  EXPECT_EQ(shell.started[0].args, (std::vector<std::string>{"a b", "*"}));
  EXPECT_EQ(shell.started[0].workingDir, fs::path(canonical).parent_path().string());
  EXPECT_EQ(pid, shell.started[0].pid);
  EXPECT_EQ(shell.started[1].workingDir, disc_ + "/Setup");

  shell.startFails = true;
  EXPECT_EQ(StartProgram(tool, {}, "", &pid), StartResult::Failed);
  EXPECT_EQ(pid, 0);
}

TEST_F(ShellTest, OpensOnlyWhatExistsAsAFileUrl) {
  FakeShell shell;
  ScopedShell use(shell);
  fs::create_directories(disc_ + "/Help Files");
  WriteBytes(disc_ + "/Help Files/index.html", "<html></html>");
  EXPECT_FALSE(OpenDocument("D:\\Help Files\\missing.html"));
  EXPECT_FALSE(OpenDocument("Q:\\index.html"));
  EXPECT_TRUE(shell.opened.empty());
  EXPECT_TRUE(OpenDocument("D:\\help files\\INDEX.HTML"));
  EXPECT_TRUE(OpenDocument(disc_ + "/Help Files"));
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"file://" + disc_ + "/Help%20Files/index.html",
                                                    "file://" + disc_ + "/Help%20Files"}));
}

// The desktop's backend: a real program gets its arguments as they are
// (nothing parsed by a command interpreter) in the folder it was given.
TEST_F(ShellTest, TheDesktopStartsAProgramWithItsArgumentsUntouched) {
  const std::string tool = Script("tool.sh");
  const std::string work = Folder("work");
  const std::vector<std::string> args{"two words", "$(touch injected)", "; touch injected2", "*", "'\"", ""};
  std::int64_t pid = 0;
  ASSERT_EQ(StartProgram(tool, args, work, &pid), StartResult::Started);
  EXPECT_GT(pid, 0);
  const std::string out = work + "/args.out";
  for (int i = 0; i < 1000 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(out));
  std::string expected;
  for (const std::string &a : args) expected += a + "\n";
  expected += fs::canonical(work).string() + "\n";
  EXPECT_EQ(ReadBytes(out), expected);
  EXPECT_FALSE(fs::exists(work + "/injected"));
  EXPECT_FALSE(fs::exists(work + "/injected2"));
}

TEST_F(ShellTest, TheDesktopMovesToTheTrashNeverDeletes) {
  const std::string home = Folder("home");
  const char *names[] = {"HOME", "XDG_DATA_HOME"};
  std::optional<std::string> saved[2];
  for (int i = 0; i < 2; ++i)
    if (const char *v = std::getenv(names[i])) saved[i] = v;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);

  fs::create_directories(home + "/.local/share");
  fs::create_directories(home + "/old/sub");
  WriteBytes(home + "/old/sub/a.txt", "a");
  EXPECT_TRUE(MoveToTrash(home + "/old"));
  EXPECT_FALSE(fs::exists(home + "/old"));
  EXPECT_EQ(ReadBytes(home + "/.local/share/Trash/files/old/sub/a.txt"), "a");
  EXPECT_FALSE(MoveToTrash(home + "/missing"));

  // A file on another file system (a shared memory one, when the machine
  // has it) stays where it is: nothing is made at that file system's top.
  struct stat shm {}, here {};
  if (::stat("/dev/shm", &shm) == 0 && ::stat(home.c_str(), &here) == 0 && shm.st_dev != here.st_dev) {
    const std::string name = "kestrel-trash-" + std::to_string(getpid()), elsewhere = "/dev/shm/" + name;
    WriteBytes(elsewhere, "kept");
    EXPECT_FALSE(MoveToTrash(elsewhere));
    EXPECT_EQ(ReadBytes(elsewhere), "kept");
    EXPECT_FALSE(fs::exists("/dev/shm/.Trash-" + std::to_string(getuid()) + "/files/" + name));
    fs::remove(elsewhere);
  }

  for (int i = 0; i < 2; ++i) saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}

}  // namespace
}  // namespace kestrel::test
