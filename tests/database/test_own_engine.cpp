// TCourses and TTesting built by the installer's constructor: each object
// loads the engine from the program's folder and keeps its own context; the
// installer-only accessors copy a course row exactly.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DynLib.h"
#include "EngineFixture.h"
#include "uTCourses.h"
#include "uTTesting.h"

namespace kestrel::db {
namespace {

namespace fs = std::filesystem;

class OwnEngine : public test::EngineTest {};

TEST_F(OwnEngine, CoursesCopyARowThroughTheInstallerAccessors) {
  auto disc = TCourses::CreateWithEngine(false, "", "", dir);
  ASSERT_FALSE(disc->HasError) << disc->ErrorText;
  EXPECT_EQ(disc->ErrorText, "");
  ASSERT_EQ(disc->AddCourse("C1", "Title", "T1", "P1      ", "course1\\", "gen", 3, 258, 1), "C1");
  // Memo texts with trailing blanks and line ends are copied untrimmed.
  disc->SetIntName("Sim  \r\n");
  disc->SetIntClsName("");
  disc->SetIntDefPath("C:\\Sim\\ ");
  ASSERT_TRUE(disc->GoToCourseId("C1"));
  EXPECT_EQ(disc->GetParentId(), "P1");
  EXPECT_EQ(disc->GetNumCert(), 3);
  EXPECT_EQ(disc->GetLogonReq(), 1);
  EXPECT_EQ(disc->GetIntName(), "Sim  \r\n");
  EXPECT_EQ(disc->GetIntClsName(), "");
  EXPECT_EQ(disc->GetIntDefPath(), "C:\\Sim\\ ");
  disc->SetIntName("");
  EXPECT_EQ(disc->GetIntName(), "");

  // A second object on the same folder has its own context: freeing the
  // first leaves it usable, and it sees what the first wrote.
  auto other = TCourses::CreateWithEngine(false, "", "", dir);
  ASSERT_FALSE(other->HasError) << other->ErrorText;
  disc.reset();
  ASSERT_TRUE(other->GoToCourseId("C1"));
  EXPECT_EQ(other->GetTitle(), "Title");
  EXPECT_EQ(other->GetIntDefPath(), "C:\\Sim\\ ");
  EXPECT_TRUE(messages.empty());
}

TEST_F(OwnEngine, TestingOpensItsTablesInTheFolderGiven) {
  auto testing = TTesting::CreateWithEngine(false, "", "", dir);
  ASSERT_FALSE(testing->HasError) << testing->ErrorText;
  EXPECT_EQ(testing->BasePath, dir);
  EXPECT_FALSE(testing->IsOpen);
  EXPECT_TRUE(fs::exists(dir + "gtest.dbf"));
  EXPECT_TRUE(fs::exists(dir + "ptest.dbf"));
  testing->AddParent("P1", "Parent", "About", "01:00", 10);
  EXPECT_TRUE(testing->ParentExists("P1"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(OwnEngine, FailuresGoToTheErrorFieldsWithoutAMessage) {
  // A folder that does not exist: no table can be opened or made.
  const std::string missing = dir + "no/such/folder/";
  auto courses = TCourses::CreateWithEngine(false, "", "", missing);
  EXPECT_TRUE(courses->HasError);
  EXPECT_EQ(courses->ErrorText, "Unable to Create Database");
  auto testing = TTesting::CreateWithEngine(false, "", "", missing);
  EXPECT_TRUE(testing->HasError);
  EXPECT_EQ(testing->ErrorText, "Unable to Create Database");

  // Remote mode asks for the client/server library, which this build has not.
  auto remote = TCourses::CreateWithEngine(true, "host", "1234", dir);
  EXPECT_TRUE(remote->HasError);
  EXPECT_EQ(remote->ErrorText, "Unable to load C4DNT.DLL");
  auto remoteTests = TTesting::CreateWithEngine(true, "host", "1234", dir);
  EXPECT_EQ(remoteTests->ErrorText, "Unable to load C4DNT.DLL");
  EXPECT_TRUE(messages.empty());
}

TEST_F(OwnEngine, OldParentLayoutIsReportedInTheFields) {
  // ptest.dbf without TIME and NUMQ, as older discs carry it.
  auto create = entry<decltype(&::d4create)>("d4create");
  auto close = entry<decltype(&::d4close)>("d4close");
  static FieldInfo oldFields[] = {{"ID", 'C', 10, 0, 0}, {"TITLE", 'C', 40, 0, 0}, {nullptr, 0, 0, 0, 0}};
  static TagInfo noTags[] = {{nullptr, nullptr, nullptr, 0, 0}};
  TableHandle old = create(context, (dir + "ptest.dbf").c_str(), oldFields, noTags);
  ASSERT_NE(old, nullptr);
  close(old);
  auto testing = TTesting::CreateWithEngine(false, "", "", dir);
  EXPECT_TRUE(testing->HasError);
  EXPECT_EQ(testing->ErrorText,
            "this is an old database file that doesn't have time and NumQ, please Close this app and contact "
            "Dorvel!");
  EXPECT_TRUE(messages.empty());
}

// Run in a copy of this program that lies in a folder without the engine.
TEST(OwnEngineChild, ReportsTheMissingLibrary) {
  if (!std::getenv("KESTREL_OWN_ENGINE_CHILD")) GTEST_SKIP() << "run by MissingLibrary below";
  auto courses = TCourses::CreateWithEngine(false, "", "", "./");
  auto testing = TTesting::CreateWithEngine(false, "", "", "./");
  std::ofstream(std::getenv("KESTREL_OWN_ENGINE_CHILD")) << courses->HasError << "|" << courses->ErrorText << "|"
                                                        << testing->HasError << "|" << testing->ErrorText;
}

TEST(OwnEngineMissing, LibraryIsReportedAndFreeingTouchesNothing) {
  std::string tmpl = (fs::temp_directory_path() / "kestrel-noengine-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path folder = tmpl;
  fs::copy_file("/proc/self/exe", folder / "child");
  fs::permissions(folder / "child", fs::perms::owner_all);
  const std::string out = (folder / "out.txt").string();
  const std::string command = "cd '" + tmpl + "' && KESTREL_OWN_ENGINE_CHILD='" + out +
                              "' ./child --gtest_filter=OwnEngineChild.* > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  EXPECT_EQ(text.str(), "1|Unable to load C4DStand.DLL|1|Unable to load C4DSTAND.DLL");
  // The child's folder holds no table: nothing was opened or created.
  EXPECT_FALSE(fs::exists(folder / "Courses.dbf"));
  EXPECT_FALSE(fs::exists(folder / "gtest.dbf"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kestrel::db
