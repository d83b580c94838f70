/*
 * Tests how Windows-style paths become native paths through the prefix's drive table: the drive
 * letter is looked up, backslashes become slashes, "." and ".." are resolved, and each part is
 * matched against existing names without regard to case, with an exact spelling preferred and
 * missing parts kept as written. PathsTest lays out drive C below the prefix and a folder mapped
 * as D, then checks mapped, native and relative paths, refusals, and the way back to Windows form.
 * The PrefixTest cases cover how the prefix is found and made, mapping drives and the disc drive
 * with its record, the fileio helpers that replace or create files, and the runtime folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "FileIo.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace kestrel::test {
namespace {

class PathsTest : public PrefixTest {
 protected:
  // PrefixTest::SetUp must run first so PrefixFolder() names this test's prefix; the tree made
  // below is exactly what the case tables expect to find on C and D.
  void SetUp() override {
    PrefixTest::SetUp();
    // PrefixFolder() ends in a slash (see the prefix test below), so plain concatenation gives
    // ".../prefix/drive_c".
    driveC_ = PrefixFolder() + "drive_c";
    fs::create_directories(driveC_ + "/Program Files/Kestrel");
    disc_ = Folder("disc");
    fs::create_directories(disc_ + "/Setup");
    WriteBytes(disc_ + "/INDEX.DBF", "x");
    WriteBytes(disc_ + "/Setup/A.EXE", "x");
    // Two names that differ only in case.
    WriteBytes(disc_ + "/readme.TXT", "x");
    // With both spellings present, "readme.txt" has two case-insensitive matches, which the last
    // cases of the mapping table use to show how one is chosen.
    WriteBytes(disc_ + "/README.txt", "x");
    // Later mapped paths on D start with disc_ exactly as given, with no slash added.
    MapDrive('D', disc_);
  }

  std::string driveC_, disc_;
};

TEST_F(PathsTest, MapsWindowsPathsThroughTheDriveTable) {
  // One mapping: the Windows path, the drive that is current while it is mapped, and the expected
  // result as a fixture root plus the rest.
  struct Case {
    const char *path;
    char currentDrive;
    std::string drive;  // "C" or "D": the expected path's root
    const char *rest;
  };
  // Examples: "c:\\PROGRAM FILES\\kestrel\\Lantern.exe" takes the existing "Program Files/Kestrel"
  // spelling and keeps the missing "Lantern.exe" as written; "C:\\..\\..\\" stops at the drive
  // root; "D:setup" is read from D's root; a trailing separator stays.
  const Case cases[] = {
      {"C:\\Program Files\\Kestrel\\", 'C', "C", "/Program Files/Kestrel/"},
      {"c:\\PROGRAM FILES\\kestrel\\Lantern.exe", 'C', "C", "/Program Files/Kestrel/Lantern.exe"},
      {"C:/Program Files/New Folder/Sub\\", 'C', "C", "/Program Files/New Folder/Sub/"},
      {"C:\\WINDOWS\\SYSTEM", 'C', "C", "/windows/system"},
      {"C:", 'C', "C", "/"},
      {"C:\\", 'C', "C", "/"},
      {"C:\\Program Files\\\\Kestrel", 'C', "C", "/Program Files/Kestrel"},
      {"C:\\..\\..\\windows\\.\\system\\", 'C', "C", "/windows/system/"},
      {"\\windows\\", 'C', "C", "/windows/"},
      {"D:\\index.dbf", 'C', "D", "/INDEX.DBF"},
      {"d:/setup/a.exe", 'C', "D", "/Setup/A.EXE"},
      {"D:setup\\a.exe", 'C', "D", "/Setup/A.EXE"},
      {"D:", 'C', "D", "/"},
      {"\\setup\\a.exe", 'D', "D", "/Setup/A.EXE"},
      {"D:\\readme.txt", 'C', "D", "/README.txt"},  // no exact match: first in name order
      {"D:\\readme.TXT", 'C', "D", "/readme.TXT"},  // the exact spelling wins
      {"D:\\Setup\\missing\\a.exe", 'C', "D", "/Setup/missing/a.exe"},
  };
  for (const Case &c : cases) {
    // Paths without a drive letter, such as "\\windows\\" and "\\setup\\a.exe", take this drive.
    SetCurrentDrive(c.currentDrive);
    const std::string root = c.drive == "C" ? driveC_ : disc_;
    // The Windows path is streamed so a failing row names itself.
    EXPECT_EQ(NativePath(c.path), root + c.rest) << c.path;
  }
}

// A native path gets the same case matching; a backslash after it still separates ("\\index.dbf"
// gives "/INDEX.DBF"), and a missing "New/" is kept with its slash.
TEST_F(PathsTest, NativePathsAreTakenAsTheyAreWithTheSameMatching) {
  EXPECT_EQ(NativePath(disc_ + "/setup/a.exe"), disc_ + "/Setup/A.EXE");
  EXPECT_EQ(NativePath(disc_ + "/"), disc_ + "/");
  EXPECT_EQ(NativePath(disc_ + "\\index.dbf"), disc_ + "/INDEX.DBF");
  EXPECT_EQ(NativePath(disc_ + "/New/"), disc_ + "/New/");
}

// A relative path stays relative, matched against the current folder, which is moved to the disc
// for the test.
TEST_F(PathsTest, RelativePathsAreBelowTheCurrentFolder) {
  const fs::path old = fs::current_path();
  fs::current_path(disc_);
  EXPECT_EQ(NativePath("setup\\a.exe"), "Setup/A.EXE");
  EXPECT_EQ(NativePath("Courses"), "Courses");
  EXPECT_EQ(NativePath("setup\\"), "Setup/");
  // Put back so later tests in the process keep the working folder they started with.
  fs::current_path(old);
}

TEST_F(PathsTest, RefusesMalformedPathsNamingThem) {
  // Refused forms: no drive letter, a digit as drive, UNC names with either slash, an unmapped
  // drive, a colon inside a name, a two-letter drive, an embedded NUL and the empty path.
  const std::string cases[] = {
      ":\\x", "1:\\x", "\\\\server\\share\\x", "\\/server/share", "E:\\x", "C:\\a:b", "ab:\\x",
      std::string("C:\\a\0b", 6), "",
  };
  for (const std::string &path : cases) {
    std::string error;
    EXPECT_FALSE(TryNativePath(path, &error).has_value()) << path;
    EXPECT_THROW(NativePath(path), PathError) << path;
    // The empty path would be found in any message, and a NUL shows escaped, so both skip the
    // check that the message quotes the path.
    if (!path.empty() && path.find('\0') == std::string::npos) {
      EXPECT_NE(error.find(path), std::string::npos) << error;
    }
  }
  std::string error;
  TryNativePath("E:\\x", &error);
  EXPECT_NE(error.find("not mapped"), std::string::npos) << error;
  TryNativePath(std::string("C:\\a\0b", 6), &error);
  // The NUL appears in the message as the two characters backslash and 0.
  EXPECT_NE(error.find("C:\\a\\0b"), std::string::npos) << error;
  // The current drive must be a letter too.
  EXPECT_THROW(SetCurrentDrive('1'), PathError);
}

// WindowsPathOf maps a native path below drive C back, with the round trip of a mapped path giving
// its original.
TEST_F(PathsTest, NativePathsBelowDriveCGoBackToWindowsForm) {
  EXPECT_EQ(WindowsPathOf(NativePath("C:\\Program Files\\Kestrel\\")), "C:\\Program Files\\Kestrel\\");
  EXPECT_EQ(WindowsPathOf(driveC_ + "/Program Files/New"), "C:\\Program Files\\New");
  EXPECT_EQ(WindowsPathOf(driveC_), "C:\\");
  EXPECT_EQ(WindowsPathOf(driveC_ + "/"), "C:\\");
  // Even though disc_ is mapped as D, no Windows form is expected for it.
  EXPECT_EQ(WindowsPathOf(disc_ + "/Setup"), std::nullopt);
  // A name that only starts with the drive C folder's text is not below it, so the match is by
  // whole path parts.
  EXPECT_EQ(WindowsPathOf(driveC_ + "2/x"), std::nullopt);
  // The same folder reached through a link.
  const std::string link = root_ + "/link";
  // A link to drive C's folder; the Windows form is expected through the link as well.
  ASSERT_EQ(symlink(driveC_.c_str(), link.c_str()), 0);
  EXPECT_EQ(WindowsPathOf(link + "/Program Files/x.txt"), "C:\\Program Files\\x.txt");
}

// The prefix is made on first use: dosdevices/c: as a relative link to ../drive_c and the
// windows/system folders; Windows forms have no trailing backslash, native ones do.
TEST_F(PrefixTest, IsCreatedOnFirstUseWithTheDriveTable) {
  const std::string prefix = PrefixFolder();
  EXPECT_EQ(prefix, root_ + "/prefix/");
  EXPECT_EQ(fs::read_symlink(prefix + "dosdevices/c:"), "../drive_c");
  EXPECT_TRUE(fs::is_directory(prefix + "drive_c/windows/system"));
  EXPECT_EQ(WindowsFolder(), "C:\\windows");
  EXPECT_EQ(SystemFolder(), "C:\\windows\\system");
  EXPECT_EQ(NativeWindowsFolder(), prefix + "drive_c/windows/");
  EXPECT_EQ(NativeSystemFolder(), prefix + "drive_c/windows/system/");
  EXPECT_EQ(NativePath(SystemFolder() + "\\x.dll"), prefix + "drive_c/windows/system/x.dll");
}

TEST_F(PrefixTest, DefaultsToTheUsersDataFolderAndFollowsReset) {
  const char *oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  // Without KESTREL_PREFIX, the prefix comes from HOME.
  unsetenv("KESTREL_PREFIX");
  setenv("HOME", Folder("home").c_str(), 1);
  ResetPrefix();
  EXPECT_EQ(PrefixFolder(), root_ + "/home/.local/share/kestrel/");
  EXPECT_TRUE(fs::is_symlink(root_ + "/home/.local/share/kestrel/dosdevices/c:"));
  setenv("KESTREL_PREFIX", (root_ + "/other").c_str(), 1);
  // The setting is read once, so changing the variable has no effect until ResetPrefix.
  EXPECT_EQ(PrefixFolder(), root_ + "/home/.local/share/kestrel/");  // read once
  ResetPrefix();
  EXPECT_EQ(PrefixFolder(), root_ + "/other/");
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(PrefixTest, MapsAndUnmapsDrives) {
  const std::string a = Folder("a"), b = Folder("b");
  MapDrive('d', a);
  EXPECT_EQ(DriveFolder('D'), a);
  MapDrive('D', b + "/");
  EXPECT_EQ(DriveFolder('d'), b);
  EXPECT_EQ(NativePath("D:\\x"), b + "/x");
  UnmapDrive('D');
  // An unmapped letter gives an empty folder, and paths on it throw.
  EXPECT_EQ(DriveFolder('D'), "");
  EXPECT_THROW(NativePath("D:\\x"), PathError);
  EXPECT_THROW(MapDrive('4', a), PathError);
  EXPECT_EQ(DriveFolder('C'), root_ + "/prefix/drive_c");
}

// A folder on no drive is reached as the disc's drive only together with
// its record, which later runs go by: a record that cannot be written
// leaves no drive behind, and says why.
TEST_F(PrefixTest, ADiscDriveIsMappedWithItsRecordOrNotAtAll) {
  const std::string disc = Folder("disc"), other = Folder("other");
  // MapDiscDrive picks the letter itself; the record it keeps is the "disc-drive" file in the
  // prefix.
  const char letter = MapDiscDrive(disc);
  EXPECT_EQ(DiscDrive(), letter);
  EXPECT_EQ(DriveFolder(letter), disc);

  // (A folder in the record's place: it cannot be replaced.)
  UnmapDrive(letter);
  fs::remove(PrefixFolder() + "disc-drive");
  // A folder in the record's place makes writing the record fail.
  fs::create_directory(PrefixFolder() + "disc-drive");
  try {
    MapDiscDrive(other);
    ADD_FAILURE() << "mapped without its record";
  } catch (const PathError &e) {
    EXPECT_NE(std::string(e.what()).find("cannot be reached as a disc drive"), std::string::npos) << e.what();
  }
  // After the failure, every letter from D to Y is expected unmapped.
  for (char l = 'D'; l <= 'Y'; ++l) EXPECT_EQ(DriveFolder(l), "") << l;
}

// The file a replace writes first is made anew: a link put under its name
// (by someone who can write the folder and guesses it) leads nowhere.
TEST_F(PrefixTest, AReplacedFileIsNeverWrittenThroughANamePlantedBesideIt) {
  const std::string folder = Folder("shared"), kept = Folder("home") + "/kept.txt", file = folder + "/entry.txt";
  WriteBytes(kept, "kept as it was");
  for (int i = 0; i < 1024; ++i)
    fs::create_symlink(kept, file + ".tmp." + std::to_string(getpid()) + "." + std::to_string(i));
  for (const char *text : {"one", "two"}) {
    std::string error;
    // Two writes: the first makes the file, the second replaces an existing one; both must leave
    // the links unused.
    ASSERT_TRUE(fileio::ReplaceFile(file, text, 0644, &error)) << error;
    EXPECT_EQ(ReadBytes(file), text);
  }
  EXPECT_EQ(ReadBytes(kept), "kept as it was");
  EXPECT_FALSE(fs::is_symlink(file));
}

// Two programs that make the same missing file at once: one makes it, the
// other finds it made and leaves it as it is, and neither leaves anything
// else behind.
TEST_F(PrefixTest, AFileMadeOnlyWhenMissingIsNeverMadeOverAnothersOne) {
  const std::string folder = Folder("shared");
  // Fifty rounds give the two threads many chances to race.
  for (int round = 0; round < 50; ++round) {
    const std::string file = folder + "/made" + std::to_string(round);
    fileio::NewFile results[2];
    std::string errors[2];
    {
      // The jthreads join when this block ends, so both results are read only after both calls
      // return.
      std::vector<std::jthread> writers;
      for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
          results[w] = fileio::CreateNewFile(file, "writer " + std::to_string(w), 0644, &errors[w]);
        });
    }
    ASSERT_NE(results[0], fileio::NewFile::Failed) << errors[0];
    ASSERT_NE(results[1], fileio::NewFile::Failed) << errors[1];
    // Neither failed and they differ, so exactly one is Written and one is Existed.
    ASSERT_NE(results[0], results[1]) << "round " << round;
    const int winner = results[0] == fileio::NewFile::Written ? 0 : 1;
    EXPECT_EQ(ReadBytes(file), "writer " + std::to_string(winner));
  }
  // One made before is kept, whatever is asked for.
  const std::string file = folder + "/made0";
  std::string error;
  EXPECT_EQ(fileio::CreateNewFile(file, "later", 0644, &error), fileio::NewFile::Existed);
  EXPECT_NE(ReadBytes(file), "later");
  // One file per round and nothing else: no temporary files remain in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 50);

  // A folder that is not there: said, nothing made.
  EXPECT_EQ(fileio::CreateNewFile(folder + "/none/made", "x", 0644, &error), fileio::NewFile::Failed);
  EXPECT_NE(error.find("none"), std::string::npos) << error;
}

TEST_F(PrefixTest, RuntimeFolderIsThisUsersOwnWhenTheSessionGivesNone) {
  // Each variable's value and whether it was set, so the end of the test can restore or unset it.
  struct Saved {
    const char *name;
    std::string value;
    bool set;
  } saved[] = {{"XDG_RUNTIME_DIR", "", false}, {"TMPDIR", "", false}};
  for (Saved &s : saved)
    if (const char *v = std::getenv(s.name)) s.value = v, s.set = true;
  const std::string tmp = Folder("tmp");
  const std::string own = tmp + "/kestrel-runtime-" + std::to_string(getuid());
  const auto mode = [](const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission bits together with setuid, setgid and sticky.
    return st.st_mode & 07777;
  };
  setenv("TMPDIR", tmp.c_str(), 1);

  // The session's own folder is used as it is.
  setenv("XDG_RUNTIME_DIR", (root_ + "/session").c_str(), 1);
  EXPECT_EQ(EnsureRuntimeFolder(), root_ + "/session");
  EXPECT_FALSE(fs::exists(own));

  // None: this user's folder below the temporary folder, made private, and
  // made private again when found open to others.
  for (const char *round : {"made", "found open"}) {
    SCOPED_TRACE(round);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(EnsureRuntimeFolder(), own);
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), own);
    EXPECT_EQ(mode(own), 0700u);
    // Opened to 0755 so the second round finds it open and expects it made 0700 again.
    chmod(own.c_str(), 0755);
  }

  // A link under that name is not followed: a fresh folder instead.
  fs::remove_all(own);
  // A link at the user's folder name, pointing to a folder made by the test.
  fs::create_symlink(Folder("elsewhere"), own);
  unsetenv("XDG_RUNTIME_DIR");
  const std::string fresh = EnsureRuntimeFolder();
  EXPECT_NE(fresh, own);
  // A different folder under the same prefix in TMPDIR, private, with nothing written to the
  // link's target.
  EXPECT_EQ(fresh.rfind(tmp + "/kestrel-runtime-", 0), 0u) << fresh;
  EXPECT_EQ(mode(fresh), 0700u);
  EXPECT_TRUE(fs::is_empty(root_ + "/elsewhere"));

  for (const Saved &s : saved) {
    if (s.set) setenv(s.name, s.value.c_str(), 1);
    else unsetenv(s.name);
  }
}

}  // namespace
}  // namespace kestrel::test
