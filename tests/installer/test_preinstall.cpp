// The course pre-install: courses, parent tests and tests copied from a
// disc's database into the player's, each object on its own engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>

#include "../database/WriteFault.h"
#include "InstallFixture.h"
#include "Registry.h"
#include "uTCourses.h"
#include "uTTesting.h"

namespace kestrel::testing {
namespace {

constexpr const char *kPlayerKey = "\\Software\\Brightmoor\\Kestrel\\Lantern";

class PreInstallTest : public InstallTest {
 protected:
  PreInstallTest() { sharedPrefix = SharedPrefix(); }
  ~PreInstallTest() override {
    std::error_code ec;
    fs::remove_all(sharedPrefix, ec);
  }

  void SetUp() override {
    InstallTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(DriveC() + "Kestrel/Data");
    TRegistry reg(HKEY_LOCAL_MACHINE);
    reg.OpenKey(kPlayerKey, true);
    reg.WriteString("DatabaseDir", "C:\\Kestrel\\Data\\");
    reg.CloseKey();
    data = DriveC() + "Kestrel/Data/";
    state.SourceDir = CurrentSourceFolder();
    fs::create_directories(disc + "/database/t1");
    fs::create_directories(disc + "/database/t2");
    fs::create_directories(disc + "/database/up");
    auto courses = db::TCourses::CreateWithEngine(false, "", "", "D:\\database\\");
    ASSERT_FALSE(courses->HasError) << courses->ErrorText;
    // C1 and C3 share parent P1 and test T1; C2 has its own; C4's test and
    // C5's parent are not on the disc; C6 names a folder outside.
    courses->AddCourse("C1", "Course one", "T1", "P1", "c1\\", "gen1", 2, 258, 1);
    courses->SetIntName("Sim\r\n");
    courses->SetIntClsName("SimClass");
    courses->SetIntDefPath("C:\\Sim\\ ");
    courses->AddCourse("C2", "Course two", "T2", "P2", "c2\\", "gen2", 0, 258, 0);
    courses->AddCourse("C3", "Course three", "T1", "P1", "c3\\", "", 0, 258, 0);
    courses->AddCourse("C4", "Course four", "TX", "P1", "c4\\", "", 0, 258, 0);
    courses->AddCourse("C5", "Course five", "T2", "PX", "c5\\", "", 0, 258, 0);
    courses->AddCourse("C6", "Course six", "T6", "P1", "..\\..\\", "", 0, 258, 0);
    auto tests = db::TTesting::CreateWithEngine(false, "", "", "D:\\database\\");
    ASSERT_FALSE(tests->HasError) << tests->ErrorText;
    tests->AddParent("P1", "Parent one", "About one", "01:00", 20);
    tests->AddParent("P2", "Parent two", "About two", "00:30", 10);
    tests->AddTest("T1", "P1", "t1\\", "t1q", "Test one");
    ASSERT_EQ(tests->OpenTest("T1"), 0);
    tests->AddTestQuestion(1, 1, "Q1", "First?", 2, "1", "", "", "");
    tests->AddTestQuestion(2, 0, "Q2", "Second?", 2, "2", "", "", "");
    tests->CloseTest();
    tests->AddTest("T2", "P2", "t2\\", "t2q", "Test two");
    tests->AddTest("T6", "P1", "up\\", "up", "Test six");
    // Hand-spoil T6's folder after the fact: discs are outside input.
    ASSERT_EQ(tests->OpenTest("T6"), 0);
    tests->SetOpenPath("..\\..\\");
    tests->CloseTest();
    scratch.Write("disc/database/disc-only.txt", "must stay on the disc");
  }

  void PreInstall(const std::string &ids) {
    Script("NumPreInstalledCourses=" + ids + "\r\nDatabaseKey=" + kPlayerKey + "\r\nDatabaseString=DatabaseDir\r\n");
    state.Script = std::make_unique<TIniFile>(disc + "/install.ini");
    PreInstallCourses(state);
  }

  std::string data;
};

TEST_F(PreInstallTest, AddsTheMissingCourseWithItsParentAndTest) {
  {
    auto installed = db::TCourses::CreateWithEngine(false, "", "", "C:\\Kestrel\\Data\\");
    installed->AddCourse("C2", "Already here", "T9", "P9", "", "", 0, 257, 0);
  }
  PreInstall("2\r\nPre1=C2\r\nPre2=C1");
  EXPECT_TRUE(messages.empty()) << messages[0];
  EXPECT_EQ(state.DbDir, "C:\\Kestrel\\Data\\");
  EXPECT_FALSE(state.DiscCourses || state.InstalledCourses || state.DiscTesting || state.InstalledTesting);

  auto courses = db::TCourses::CreateWithEngine(false, "", "", state.DbDir);
  ASSERT_TRUE(courses->GoToCourseId("C2"));
  EXPECT_EQ(courses->GetTitle(), "Already here");  // left alone
  ASSERT_TRUE(courses->GoToCourseId("C1"));
  EXPECT_EQ(courses->GetTitle(), "Course one");
  EXPECT_EQ(courses->GetTestId(), "T1");
  EXPECT_EQ(courses->GetParentId(), "P1");
  EXPECT_EQ(courses->GetPath(), "c1\\");
  EXPECT_EQ(courses->GetGenFile(), "gen1");
  EXPECT_EQ(courses->GetNumCert(), 2);
  EXPECT_EQ(courses->GetLogonReq(), 1);
  EXPECT_EQ(courses->GetIntName(), "Sim\r\n");
  EXPECT_EQ(courses->GetIntClsName(), "SimClass");
  EXPECT_EQ(courses->GetIntDefPath(), "C:\\Sim\\ ");

  auto tests = db::TTesting::CreateWithEngine(false, "", "", state.DbDir);
  EXPECT_EQ(tests->GetParentTitle("P1"), "Parent one");
  EXPECT_EQ(tests->GetParentNum("P1"), 1);
  ASSERT_EQ(tests->OpenTest("T1"), 0);
  EXPECT_EQ(tests->OpenInfo.NumTestQ, 2);
  EXPECT_EQ(tests->OpenInfo.NextId, 3);
  ASSERT_EQ(tests->GoToTestQuestion(2), 0);
  EXPECT_EQ(tests->QuestionInfo.Question, "Second?");
  EXPECT_FALSE(tests->ParentExists("P2"));
  EXPECT_FALSE(fs::exists(data + "disc-only.txt"));
}

// Every entry below `folder` with its modification time: a file written, or
// one made or removed in a folder, changes it.
std::map<std::string, std::int64_t> Stamps(const std::string &folder) {
  std::map<std::string, std::int64_t> out;
  const auto stamp = [&](const fs::path &p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) out[p.string()] = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  };
  stamp(folder);
  for (const auto &e : fs::recursive_directory_iterator(folder)) stamp(e.path());
  return out;
}

// The disc is only read, also where it could be written: no log beside its
// tables, made and removed again, nor anything else.
TEST_F(PreInstallTest, TheDiscIsOnlyRead) {
  const auto before = Stamps(disc + "/database");
  PreInstall("2\r\nPre1=C2\r\nPre2=C1");
  EXPECT_TRUE(messages.empty()) << messages[0];
  EXPECT_EQ(Stamps(disc + "/database"), before);
  auto courses = db::TCourses::CreateWithEngine(false, "", "", state.DbDir);
  EXPECT_TRUE(courses->GoToCourseId("C1"));
}

TEST_F(PreInstallTest, MovieTypeIsAlways257AndASharedParentIsAddedOnce) {
  PreInstall("3\r\nPre1=C1\r\nPre2=C3");  // Pre3 is missing: the course "0"
  EXPECT_EQ(messages, std::vector<std::string>{"Course 0, Doesn't exist on this cd"});
  auto tests = db::TTesting::CreateWithEngine(false, "", "", state.DbDir);
  EXPECT_EQ(tests->GetParentNum("P1"), 1);
  auto courses = db::TCourses::CreateWithEngine(false, "", "", state.DbDir);
  EXPECT_TRUE(courses->Exists("C3"));
  courses.reset();
  // MOVIETYPE is read back from the file itself.
  ModuleHandle dll = LoadLibrary("C4DSTAND.DLL");
  ASSERT_NE(dll, nullptr);
  auto init = reinterpret_cast<decltype(&::code4initP)>(GetProcAddress(dll, "code4initP"));
  auto open = reinterpret_cast<decltype(&::d4open)>(GetProcAddress(dll, "d4open"));
  auto field = reinterpret_cast<decltype(&::d4field)>(GetProcAddress(dll, "d4field"));
  auto top = reinterpret_cast<decltype(&::d4top)>(GetProcAddress(dll, "d4top"));
  auto skip = reinterpret_cast<decltype(&::d4skip)>(GetProcAddress(dll, "d4skip"));
  auto flong = reinterpret_cast<decltype(&::f4long)>(GetProcAddress(dll, "f4long"));
  auto close = reinterpret_cast<decltype(&::d4close)>(GetProcAddress(dll, "d4close"));
  auto undo = reinterpret_cast<decltype(&::code4initUndoP)>(GetProcAddress(dll, "code4initUndoP"));
  EngineContext cx = init();
  TableHandle t = open(cx, (data + "Courses").c_str());
  ASSERT_NE(t, nullptr);
  int rows = 0;
  for (int rc = top(t); rc == 0; rc = skip(t, 1), ++rows) EXPECT_EQ(flong(field(t, "MOVIETYPE")), 257);
  EXPECT_EQ(rows, 2);
  close(t);
  undo(cx);
  FreeLibrary(dll);
}

TEST_F(PreInstallTest, MissingTestOrParentOrAFolderOutsideIsReportedAndSkipped) {
  PreInstall("3\r\nPre1=C4\r\nPre2=C5\r\nPre3=C6");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0],
            "Test TX of course C4 is not on this cd or names files outside its database; the test was not installed.");
  EXPECT_EQ(messages[1], "Parent test PX of course C5 is not on this cd; no parent test was added for it.");
  EXPECT_EQ(messages[2], "Course C6 names the folder \"..\\..\\\", which does not lie inside the data folder; the course was not installed.");
  auto tests = db::TTesting::CreateWithEngine(false, "", "", state.DbDir);
  EXPECT_EQ(tests->OpenTest("TX"), -1);
  EXPECT_FALSE(tests->ParentExists("PX"));
  EXPECT_EQ(tests->OpenTest("T2"), 0);  // C5's test itself is there
  // Nothing of the disc's database folder came along.
  EXPECT_FALSE(fs::exists(data + "disc-only.txt"));
  EXPECT_FALSE(fs::exists(data + "t1"));
}

TEST_F(PreInstallTest, ATestInAFolderOutsideIsNotCopied) {
  auto courses = db::TCourses::CreateWithEngine(false, "", "", "D:\\database\\");
  courses->AddCourse("C7", "Seven", "T6", "P1", "c7\\", "", 0, 258, 0);
  courses.reset();
  PreInstall("1\r\nPre1=C7");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "Test T6 of course C7 is not on this cd or names files outside its database; the test was not installed.");
  auto tests = db::TTesting::CreateWithEngine(false, "", "", state.DbDir);
  EXPECT_EQ(tests->OpenTest("T6"), -1);
}

// A disc test in the database folder itself (".\") or in another's
// folder would bring the disc's tables over the player's: the course is
// refused, and the player's data folder and another product stay as they
// were, byte for byte.
TEST_F(PreInstallTest, ATestFolderThatIsTheDataFolderOrAnothersIsRefused) {
  OtherProduct other;
  other.Lay();
  {
    auto courses = db::TCourses::CreateWithEngine(false, "", "", "D:\\database\\");
    courses->AddCourse("C8", "Eight", "T8", "P1", "c8\\", "", 0, 258, 0);
    courses->AddCourse("C9", "Nine", "T9", "P1", "c9\\", "", 0, 258, 0);
    courses->AddCourse("C10", "Ten", "T10", "P1", ".\\", "", 0, 258, 0);
    auto tests = db::TTesting::CreateWithEngine(false, "", "", "D:\\database\\");
    fs::create_directories(disc + "/database/C1");
    tests->AddTest("T8", "P1", ".\\", "t8q", "Test eight");
    tests->AddTest("T9", "P1", "C1\\", "t9q", "Test nine");
  }
  PreInstall("1\r\nPre1=C1");  // the player has course C1 in c1\ now
  messages.clear();
  const auto dataBefore = Snapshot(data);
  const auto otherBefore = other.Whole();
  PreInstall("3\r\nPre1=C8\r\nPre2=C9\r\nPre3=C10");
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Test T8 of course C8 names the folder \".\\\", which is the player's data folder itself; "
                          "the course was not installed.",
                          "Test T9 of course C9 names the folder \"C1\\\", which is the folder of course C1; the "
                          "course was not installed.",
                          "Course C10 names the folder \".\\\", which is the player's data folder itself; the course "
                          "was not installed."}));
  EXPECT_EQ(Snapshot(data), dataBefore);
  EXPECT_EQ(other.Whole(), otherBefore);
}

// A test in its own course's folder: refused before the course goes in,
// not after, which left the course without its test.
TEST_F(PreInstallTest, ATestInItsOwnCoursesFolderKeepsTheCourseOut) {
  {
    auto courses = db::TCourses::CreateWithEngine(false, "", "", "D:\\database\\");
    courses->AddCourse("C11", "Eleven", "T11", "P1", "c11\\", "", 0, 258, 0);
    auto tests = db::TTesting::CreateWithEngine(false, "", "", "D:\\database\\");
    fs::create_directories(disc + "/database/c11");
    tests->AddTest("T11", "P1", "C11\\", "t11q", "Test eleven");
  }
  PreInstall("1\r\nPre1=C1");  // the player's tables exist now
  messages.clear();
  const auto dataBefore = Snapshot(data);
  PreInstall("1\r\nPre1=C11");
  EXPECT_EQ(messages, (std::vector<std::string>{"Test T11 of course C11 names the folder \"C11\\\", which is the "
                                                "folder of course C11; the course was not installed."}));
  EXPECT_EQ(Snapshot(data), dataBefore);
}

// A script's id longer than the course id field is never taken for the
// course its first ten characters name, on the disc or in the player.
TEST_F(PreInstallTest, ACourseIdLongerThanItsFieldIsRefused) {
  {
    auto courses = db::TCourses::CreateWithEngine(false, "", "", "D:\\database\\");
    courses->AddCourse("LONGCOURSE", "Ten", "T2", "P2", "long\\", "", 0, 258, 0);
  }
  const std::string refused =
      "The course id \"LONGCOURSE12\" is longer than the 10 characters it may have; course "
      "LONGCOURSE12 was not installed.";
  PreInstall("1\r\nPre1=LONGCOURSE12");
  EXPECT_EQ(messages, std::vector<std::string>{refused});
  {
    auto installed = db::TCourses::CreateWithEngine(false, "", "", state.DbDir);
    EXPECT_EQ(installed->GetNumCourses(), 0);
  }
  // Nor is it "already installed" when the player has the ten-character one.
  PreInstall("1\r\nPre1=LONGCOURSE");
  messages.clear();
  PreInstall("1\r\nPre1=LONGCOURSE12");
  EXPECT_EQ(messages, std::vector<std::string>{refused});
}

// A full disk under the player's data folder: the course that could not be
// added is told, and neither its parent test nor its test goes in.
TEST_F(PreInstallTest, ACourseThatCannotBeAddedIsToldAndNothingOfItGoesIn) {
  PreInstall("1\r\nPre1=C2");  // the player's tables exist
  ASSERT_TRUE(messages.empty()) << messages[0];
  {
    kestrel::test::WriteFault fault(ENOSPC, "log write");
    PreInstall("1\r\nPre1=C1");
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Course C1 could not be added to the player's courses: ", 0), 0u) << messages[0];
  auto courses = db::TCourses::CreateWithEngine(false, "", "", state.DbDir);
  EXPECT_FALSE(courses->Exists("C1"));
  EXPECT_TRUE(courses->Exists("C2"));
  auto tests = db::TTesting::CreateWithEngine(false, "", "", state.DbDir);
  EXPECT_FALSE(tests->ParentExists("P1"));
  EXPECT_EQ(tests->OpenTest("T1"), -1);
}

TEST_F(PreInstallTest, NoRegisteredDataFolderAddsNothing) {
  TRegistry(HKEY_LOCAL_MACHINE).DeleteKey(kPlayerKey);
  PreInstall("1\r\nPre1=C1");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("no course was pre-installed"), std::string::npos);
  EXPECT_FALSE(fs::exists(disc + "/Courses.dbf"));
}

TEST_F(PreInstallTest, CountThatIsNoNumberFreesTheTableObjects) {
  // The integer reading says "pre-install"; the count is no decimal number.
  Script("NumPreInstalledCourses=0x1\r\nDatabaseKey=" + std::string(kPlayerKey) + "\r\nDatabaseString=DatabaseDir\r\n");
  state.Script = std::make_unique<TIniFile>(disc + "/install.ini");
  EXPECT_THROW(PreInstallCourses(state), ScriptError);
  EXPECT_FALSE(state.DiscCourses || state.InstalledCourses || state.DiscTesting || state.InstalledTesting);
}

// Run in a copy of this program in a folder without the engine library.
TEST_F(InstallTest, PreInstallChildWithoutEngine) {
  const char *out = std::getenv("KESTREL_PREINSTALL_CHILD");
  if (!out) GTEST_SKIP() << "run by PreInstallMissingEngine";
  TRegistry reg(HKEY_LOCAL_MACHINE);
  reg.OpenKey(kPlayerKey, true);
  reg.WriteString("DatabaseDir", "C:\\Kestrel\\Data\\");
  reg.CloseKey();
  state.SourceDir = CurrentSourceFolder();
  std::ofstream(disc + "/install.ini") << "[Main]\r\nNumPreInstalledCourses=1\r\nPre1=C1\r\nDatabaseKey="
                                       << kPlayerKey << "\r\nDatabaseString=DatabaseDir\r\n";
  state.Script = std::make_unique<TIniFile>(disc + "/install.ini");
  PreInstallCourses(state);
  std::ofstream result(out);
  for (const std::string &m : messages) result << m << "\n";
}

TEST(PreInstallMissingEngine, TheLibrarysTextIsShownOnce) {
  std::string tmpl = (fs::temp_directory_path() / "kestrel-noengine-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  fs::copy_file("/proc/self/exe", tmpl + "/child");
  const std::string out = tmpl + "/out.txt";
  const std::string command = "cd '" + tmpl + "' && KESTREL_PREINSTALL_CHILD='" + out +
                              "' ./child --gtest_filter=InstallTest.PreInstallChildWithoutEngine > '" + tmpl +
                              "/log.txt' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "Unable to load C4DStand.DLL\n");
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace kestrel::testing
