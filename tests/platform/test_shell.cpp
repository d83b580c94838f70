#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "FileSystemTesting.h"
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

// HOME and XDG_DATA_HOME as a test sets them, for its length.
class HomeFolders {
 public:
  HomeFolders(const std::string &home, const std::string &data) {
    for (int i = 0; i < 2; ++i)
      if (const char *v = std::getenv(kNames[i])) saved_[i] = v;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  ~HomeFolders() {
    for (int i = 0; i < 2; ++i) saved_[i] ? setenv(kNames[i], saved_[i]->c_str(), 1) : unsetenv(kNames[i]);
  }
  HomeFolders(const HomeFolders &) = delete;
  HomeFolders &operator=(const HomeFolders &) = delete;

 private:
  static constexpr const char *kNames[2] = {"HOME", "XDG_DATA_HOME"};
  std::optional<std::string> saved_[2];
};

// What a folder holds, every level, as sorted paths from it, one a line
// ("" when it is not there).
std::string Tree(const std::string &folder) {
  std::set<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    paths.insert(it->path().lexically_relative(folder).string());
  std::string out;
  for (const std::string &p : paths) out += p + "\n";
  return out;
}

// The Path an info file records, or "" when it has none.
std::string InfoPath(const std::string &info) {
  const std::string text = ReadBytes(info);
  const size_t at = text.find("\nPath=");
  return at == std::string::npos ? std::string() : text.substr(at + 6, text.find('\n', at + 6) - at - 6);
}

TEST_F(ShellTest, TheDesktopMovesToTheTrashNeverDeletes) {
  const std::string home = Folder("home");
  const HomeFolders folders(home, home + "/.local/share");
  fs::create_directories(home + "/.local/share");
  fs::create_directories(home + "/old/sub");
  WriteBytes(home + "/old/sub/a.txt", "a");
  EXPECT_TRUE(MoveToTrash(home + "/old"));
  EXPECT_FALSE(fs::exists(home + "/old"));
  EXPECT_EQ(ReadBytes(home + "/.local/share/Trash/files/old/sub/a.txt"), "a");
  EXPECT_FALSE(MoveToTrash(home + "/missing"));
}

// The home trash is the trash of the file system it is on, made when it is
// missing, and judged as every trash is: a folder of this user's, no link,
// with files/ and info/ alike. One that fails takes nothing, and nothing of
// its file system goes anywhere else either. Here the home and the files
// are on a file system of their own, and a link may lead to another.
TEST_F(ShellTest, TheHomeTrashTakesItsFileSystemsFilesOnlyWhenSound) {
  const MemoryDisk disk(Folder("home-disk"));
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a file system here (" << disk.why << ")";
  const std::string home = disk.at + "/home", trash = home + "/.local/share/Trash";
  const std::string elsewhere = Folder("elsewhere");  // on the file system of the test's folder
  const HomeFolders folders(home, home + "/.local/share");
  const struct Case {
    const char *what;
    std::function<void()> lay;
    std::string error;  // part of the reason nothing is moved; empty: it is moved
  } cases[] = {
      {"no trash yet", [] {}, ""},
      {"a trash that is a link to another file system",
       [&] {
         fs::create_directories(home + "/.local/share");
         fs::create_directory_symlink(elsewhere, trash);
       },
       trash + " is a link (to " + elsewhere + ")"},
      {"a trash of another user's",
       [&] {
         fs::create_directories(trash);
         ASSERT_EQ(chown(trash.c_str(), AnotherUser(), getgid()), 0);
       },
       trash + " belongs to another user"},
      {"its info folder a link",
       [&] {
         fs::create_directories(trash + "/files");
         fs::create_directory_symlink(elsewhere, trash + "/info");
       },
       trash + "/info is a link"},
      {"its files folder another user's",
       [&] {
         fs::create_directories(trash + "/files");
         ASSERT_EQ(chown((trash + "/files").c_str(), AnotherUser(), getgid()), 0);
       },
       trash + "/files belongs to another user"},
      {"a file in its place",
       [&] {
         fs::create_directories(home + "/.local/share");
         WriteBytes(trash, "x");
       },
       "a file of that name is in the way"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &entry : fs::directory_iterator(disk.at)) fs::remove_all(entry.path());
    fs::create_directories(home);
    c.lay();
    fs::create_directories(disk.at + "/course files/sub dir");
    const std::string file = disk.at + "/course files/sub dir/a b.txt";
    WriteBytes(file, "moved");
    std::string error;
    const bool moved = MoveToTrash(file, &error);
    EXPECT_EQ(moved, c.error.empty()) << error;
    // Nothing went through a link, nor to the file system's top.
    EXPECT_EQ(Tree(elsewhere), "");
    EXPECT_FALSE(fs::exists(disk.at + "/.Trash-" + std::to_string(getuid())));
    if (!c.error.empty()) {
      EXPECT_EQ(ReadBytes(file), "moved");
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadBytes(trash + "/files/a b.txt"), "moved");
    // Made, each missing level 0700; the info file names the file whole.
    for (const std::string &folder :
         {home + "/.local", home + "/.local/share", trash, trash + "/files", trash + "/info"}) {
      struct stat st {};
      ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    const std::string info = ReadBytes(trash + "/info/a b.txt.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + disk.at + "/course%20files/sub%20dir/a%20b.txt\nDeletionDate=", 0), 0u) << info;
    EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1) << info;  // YYYY-MM-DDThh:mm:ss
    WriteBytes(file, "again");
    EXPECT_TRUE(MoveToTrash(file));
    EXPECT_EQ(ReadBytes(trash + "/files/a b.txt.2"), "again");
    EXPECT_EQ(InfoPath(trash + "/info/a b.txt.2.trashinfo"), InfoPath(trash + "/info/a b.txt.trashinfo"));
  }
}

// A file on another file system than the home trash goes to that file
// system's own trash at its top folder, as the trash rules say, and only to
// one that is this user's and leads nowhere else; without one it stays.
TEST_F(ShellTest, OnAnotherFileSystemFilesGoToThatFileSystemsTrash) {
  const std::string home = Folder("home");
  const MemoryDisk disk(Folder("other"));
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a file system here (" << disk.why << ")";
  const std::string &top = disk.at;
  const HomeFolders folders(home, home + "/.local/share");

  const std::string uid = std::to_string(getuid());
  const std::string own = top + "/.Trash-" + uid, shared = top + "/.Trash";
  const struct Case {
    const char *what;
    std::function<void()> lay;
    std::string trash;  // where the file goes; empty: it stays
    std::string error;  // part of the reason it stays
  } cases[] = {
      {"no trash yet", [] {}, own, ""},
      {"a shared trash with the sticky bit",
       [&] {
         fs::create_directory(shared);
         chmod(shared.c_str(), 01777);
       },
       shared + "/" + uid, ""},
      {"a shared trash without it", [&] { fs::create_directory(shared); }, own, ""},
      {"a shared trash that is a link",
       [&] {
         fs::create_directory(top + "/elsewhere");
         chmod((top + "/elsewhere").c_str(), 01777);
         fs::create_directory_symlink("elsewhere", shared);
       },
       own, ""},
      {"an own trash that is a link",
       [&] {
         fs::create_directory(top + "/elsewhere");
         fs::create_directory_symlink("elsewhere", own);
       },
       "", own + " is a link (to elsewhere)"},
      {"its files folder a link",
       [&] {
         fs::create_directories(own + "/info");
         fs::create_directory(top + "/elsewhere");
         fs::create_directory_symlink("../elsewhere", own + "/files");
       },
       "", own + "/files is a link"},
      {"an own trash of another user's",
       [&] {
         fs::create_directory(own);
         ASSERT_EQ(chown(own.c_str(), AnotherUser(), getgid()), 0);
       },
       "", own + " belongs to another user"},
      {"a file in the way", [&] { WriteBytes(own, "x"); }, "", "a file of that name is in the way"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &entry : fs::directory_iterator(top)) fs::remove_all(entry.path());
    c.lay();
    fs::create_directories(top + "/sub dir");
    const std::string file = top + "/sub dir/a b.txt";
    WriteBytes(file, "moved");
    std::string error;
    const bool moved = MoveToTrash(file, &error);
    EXPECT_EQ(moved, !c.trash.empty()) << error;
    // Nothing is made through a link or in a shared trash that is not used.
    EXPECT_FALSE(fs::exists(top + "/elsewhere/" + uid));
    EXPECT_FALSE(fs::exists(top + "/elsewhere/files"));
    if (c.trash != shared + "/" + uid) {
      EXPECT_FALSE(fs::exists(shared + "/" + uid));
    }
    if (c.trash.empty()) {
      EXPECT_EQ(ReadBytes(file), "moved");
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadBytes(c.trash + "/files/a b.txt"), "moved");
    // The info file names the file from the top folder, escaped.
    const std::string info = ReadBytes(c.trash + "/info/a b.txt.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=sub%20dir/a%20b.txt\nDeletionDate=", 0), 0u) << info;
    for (const std::string &folder : {c.trash, c.trash + "/files", c.trash + "/info"}) {
      struct stat st {};
      ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // A second file of the name gets a name of its own there.
    WriteBytes(file, "again");
    EXPECT_TRUE(MoveToTrash(file));
    EXPECT_EQ(ReadBytes(c.trash + "/files/a b.txt"), "moved");
    EXPECT_EQ(ReadBytes(c.trash + "/files/a b.txt.2"), "again");
    EXPECT_TRUE(fs::exists(c.trash + "/info/a b.txt.2.trashinfo"));
  }
  // Nothing of it went to the home trash, and the home's file system keeps
  // using the home trash, whose info files name the file whole.
  EXPECT_FALSE(fs::exists(home + "/.local/share/Trash/files/a b.txt"));
  WriteBytes(home + "/here.txt", "h");
  EXPECT_TRUE(MoveToTrash(home + "/here.txt"));
  EXPECT_NE(ReadBytes(home + "/.local/share/Trash/info/here.txt.trashinfo").find("\nPath=" + home + "/here.txt\n"),
            std::string::npos);
}

// A trash this user may not write in refuses at once, naming the folder;
// nothing is moved and no info file stays. Each case runs in a child
// process that may not pass over permissions, bounded in time: a move that
// kept trying would show as one that did not end.
TEST_F(ShellTest, ATrashThatCannotBeWrittenInRefusesAtOnce) {
  const MemoryDisk disk(Folder("other"));
  const std::string home = Folder("home"), work = Folder("work");
  const std::string trash = home + "/.local/share/Trash", top = disk.at + "/.Trash-" + std::to_string(getuid());
  const HomeFolders folders(home, home + "/.local/share");
  struct Case {
    std::string file;    // on the home's file system or on the other one
    std::string folder;  // the folder of the trash made read-only
  };
  std::vector<Case> cases = {
      {work + "/a.txt", trash + "/info"}, {work + "/a.txt", trash + "/files"}, {work + "/a.txt", trash}};
  if (disk.mounted) {
    cases.push_back({disk.at + "/a.txt", top + "/info"});
    cases.push_back({disk.at + "/a.txt", top + "/files"});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove_all(trash);
    fs::remove_all(top);
    for (const std::string &t : {trash, top}) {
      fs::create_directories(t + "/files");
      fs::create_directories(t + "/info");
      chmod(t.c_str(), 0700);
    }
    chmod(c.folder.c_str(), 0500);
    WriteBytes(c.file, "stays");
    const ChildEnd end = RunInChild([&] {
      std::string error;
      return MoveToTrash(c.file, &error) ? std::string("moved") : error;
    });
    chmod(c.folder.c_str(), 0700);
    ASSERT_TRUE(end.ended) << end.how;
    EXPECT_NE(end.report.find("cannot write in " + c.folder + ": Permission denied"), std::string::npos) << end.report;
    EXPECT_EQ(ReadBytes(c.file), "stays");
    EXPECT_EQ(Tree(trash), "files\ninfo\n");
    EXPECT_EQ(Tree(top), "files\ninfo\n");
  }
  if (!disk.mounted) GTEST_SKIP() << "another file system's trash left out: cannot mount one here (" << disk.why << ")";
}

// The home trash's file system is its own, whatever the home folder's: with
// the data folder on a shared file system (open to all, as /tmp is) and the
// home on another, a file there goes to the home trash, never to a
// .Trash-<uid> that another user planted at that file system's top as a
// link to a folder of hers, where she could read and delete it.
TEST_F(ShellTest, FilesBesideTheHomeTrashNeverGoToAPlantedTrash) {
  const MemoryDisk disk(Folder("shared"), "size=4m,mode=1777");
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a file system here (" << disk.why << ")";
  const std::string home = Folder("home"), data = disk.at + "/mine/.local/share";
  const HomeFolders folders(home, data);
  const std::string hers = disk.at + "/her-folder";
  ASSERT_TRUE(PlantAnotherUsersTrash(hers, disk.at + "/.Trash-" + std::to_string(getuid())));
  fs::create_directories(disk.at + "/prefix/Program Files/Demo");
  const std::string file = disk.at + "/prefix/Program Files/Demo/lantern";
  WriteBytes(file, "program");

  std::string error;
  EXPECT_TRUE(MoveToTrash(file, &error)) << error;
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Tree(hers), "files\ninfo\n");
  EXPECT_EQ(ReadBytes(data + "/Trash/files/lantern"), "program");
  EXPECT_EQ(InfoPath(data + "/Trash/info/lantern.trashinfo"), disk.at + "/prefix/Program%20Files/Demo/lantern");
}

}  // namespace
}  // namespace kestrel::test
