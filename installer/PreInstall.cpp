// TForm1.PreInstallCourses: the script's courses entered into the player's
// course database, each with its parent test and its test's files.
#include <algorithm>
#include <filesystem>

#include "CaseFold.h"
#include "InstallRun.h"
#include "InstallScript.h"
#include "Messages.h"
#include "PathGuard.h"
#include "Paths.h"
#include "RootKeys.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Frees the four table objects in their order whatever ends the
// pre-install, each releasing its own engine.
struct TableObjectsRelease {
  TInstallerState &s;
  ~TableObjectsRelease() {
    s.DiscCourses.reset();
    s.InstalledCourses.reset();
    s.DiscTesting.reset();
    s.InstalledTesting.reset();
  }
};

// A folder name from the disc's tables, joined below a data folder: it must
// stay there.
bool IsPlainFolder(const std::string &path) { return !path.empty() && db::IsContainedPath(path); }

// A folder below the data folder as it resolves, to compare with others:
// "." parts and separators dropped, case folded; empty for the data folder
// itself.
std::string FolderKey(const std::string &path) {
  std::string key, part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '\\' && path[i] != '/') {
      part += FoldAnsi(path[i]);
      continue;
    }
    if (!part.empty() && part != ".") key += (key.empty() ? "" : "\\") + part;
    part.clear();
  }
  return key;
}

// Whose folder in the player's data folder `key` is, other than the test
// `testId` itself: "the player's data folder itself", "the folder of course
// X", "the folder of test Y"; empty when no one's.
std::string FolderOwner(TInstallerState &s, const std::string &key, const std::string &testId) {
  if (key.empty()) return "the player's data folder itself";
  db::TCourses &courses = *s.InstalledCourses;
  std::vector<std::string> ids;
  courses.OnCourseListItem = [&ids](const std::string &, const std::string &id, const std::string &) {
    ids.push_back(id);
  };
  courses.ListCourseTitles();
  courses.OnCourseListItem = nullptr;
  for (const std::string &id : ids)
    if (courses.GoToCourseId(id) && FolderKey(courses.GetPath()) == key) return "the folder of course " + id;
  db::TTesting &tests = *s.InstalledTesting;
  std::vector<std::string> testIds;
  tests.OnTestWParentListItem = [&testIds](const std::string &, const std::string &id, const std::string &) {
    testIds.push_back(id);
  };
  tests.ListTestTitlesWParent();
  tests.OnTestWParentListItem = nullptr;
  for (const std::string &id : testIds) {
    if (id == testId || tests.OpenTest(id) != 0) continue;
    const bool same = FolderKey(tests.OpenInfo.Path) == key;
    tests.CloseTest();
    if (same) return "the folder of test " + id;
  }
  return {};
}

void CopyTest(TInstallerState &s, const std::string &courseId, const std::string &testId, const std::string &parentId,
              Manifest *record) {
  db::TTesting &disc = *s.DiscTesting;
  db::TTesting &installed = *s.InstalledTesting;
  if (disc.OpenTest(testId) != 0) {
    // A test missing from the disc's catalogue, or one whose files would lie
    // outside its database folder, which the table class does not open.
    ShowMessage("Test " + testId + " of course " + courseId +
                " is not on this cd or names files outside its database; the test was not installed.");
    return;
  }
  const db::OpenTestInfo info = disc.OpenInfo;
  if (!IsPlainFolder(info.Path) || !db::IsContainedPath(info.TableName) || info.TableName.empty()) {
    ShowMessage("Test " + testId + " of course " + courseId + " names the folder \"" + info.Path + "\" and table \"" +
                info.TableName + "\", which do not lie inside the database folder; the test was not installed.");
    disc.CloseTest();
    return;
  }
  // The copy takes the whole folder: never over the player's own tables or
  // another course's or test's files.
  if (const std::string owner = FolderOwner(s, FolderKey(info.Path), testId); !owner.empty()) {
    ShowMessage("Test " + testId + " of course " + courseId + " names the folder \"" + info.Path + "\", which is " +
                owner + "; the test was not installed.");
    disc.CloseTest();
    return;
  }
  const std::string folder = installed.BasePath + info.Path;
  const PathCheck target = CheckScriptPath(folder, PathUse::Write);
  std::string error;
  const std::optional<std::string> source = TryNativePath(disc.BasePath + info.Path, &error);
  if (!target.allowed || !source) {
    ShowMessage("Cannot install test " + testId + " into " + folder + ": " +
                (target.allowed ? error : target.reason));
    disc.CloseTest();
    return;
  }
  std::error_code ec;
  fs::create_directory(target.native, ec);  // one level; an existing folder is fine
  installed.AddTest(testId, parentId, info.Path, info.TableName, info.Title);
  // The test's files stay at an uninstall, as the courses do: only the
  // copies' temporaries are recorded.
  const CopyResult copied = CopyEntries(*source + "/*.*", target.native, false, record, {}, DiscFolder(s), true);
  if (!copied.errors.empty()) ShowMessage("Cannot copy the files of test " + testId + ": " + copied.errors.front());
  if (installed.OpenTest(testId) == 0) installed.ChangeGlobalCrap(info.NumTestQ, info.NextId);
  installed.CloseTest();
  disc.CloseTest();
}

}  // namespace

void PreInstallCourses(TInstallerState &s, Manifest *record) {
  const ScriptMain main = ReadScriptMain(*s.Script);
  {
    TRegistry reg(s.ScriptRoot(main.databaseRoot));
    s.DbDir.clear();
    if (reg.OpenKey(main.databaseKey, false)) {
      s.DbDir = reg.ReadString(main.databaseString);
      reg.CloseKey();
    }
  }
  // Without the player's data folder the tables would be made in the
  // current folder, the disc.
  if (s.DbDir.empty()) {
    ShowMessage("The player's data folder is not registered (" + main.databaseKey + ", " + main.databaseString +
                "); no course was pre-installed.");
    return;
  }

  // The folder comes from the registry, which any script can write: it is
  // judged as a script's path is, and the tables made in it with it.
  {
    const bool native = s.DbDir[0] == '/';
    const std::optional<std::string> onDrive = native ? DrivePathOf(s.DbDir) : std::optional<std::string>(s.DbDir);
    std::string fault = onDrive ? std::string() : "it lies on no drive of the prefix";
    for (const char *table : {"", "Courses.dbf", "Courses.cdx", "Courses.fpt", "gtest.dbf", "gtest.cdx", "gtest.fpt",
                              "ptest.dbf", "ptest.cdx", "ptest.fpt"}) {
      if (!fault.empty()) break;
      std::string path = *onDrive;
      if (*table) path += (path.back() == '\\' ? "" : "\\") + std::string(table);
      if (const PathCheck check = CheckScriptPath(path, PathUse::Write); !check.allowed) fault = check.reason;
    }
    if (!fault.empty()) {
      ShowMessage(RefusalText("make the course tables in", s.DbDir, fault) + " No course was pre-installed.");
      return;
    }
    // A native folder is used in its drive's form, as a script names it.
    if (native) s.DbDir = *onDrive + (onDrive->back() == '\\' ? "" : "\\");
  }

  s.AddedCourseFolders.clear();
  TableObjectsRelease release{s};
  const std::string discDb = s.SourceDir + "\\database\\";
  // The disc is only read, also when it could be written.
  s.DiscCourses = db::TCourses::CreateWithEngine(false, "", "", discDb, true);
  s.InstalledCourses = db::TCourses::CreateWithEngine(false, "", "", s.DbDir);
  s.DiscTesting = db::TTesting::CreateWithEngine(false, "", "", s.SourceDir + "\\Database\\", true);
  s.InstalledTesting = db::TTesting::CreateWithEngine(false, "", "", s.DbDir);
  if (s.DiscCourses->HasError || s.InstalledCourses->HasError || s.DiscTesting->HasError ||
      s.InstalledTesting->HasError) {
    // The table object's own text; where that names no table, which tables
    // of which folder.
    const std::string installed = s.DbDir + (s.DbDir.empty() || s.DbDir.back() == '\\' ? "" : "\\");
    const auto shown = [](const std::string &text, const std::string &tables) {
      return text == "Unable to Create Database" ? text + " (" + tables + ")" : text;
    };
    ShowMessage(s.DiscCourses->HasError        ? shown(s.DiscCourses->ErrorText, "the disc's course tables in " + discDb)
                : s.InstalledCourses->HasError ? shown(s.InstalledCourses->ErrorText, "the player's course tables in " + installed)
                : s.DiscTesting->HasError      ? shown(s.DiscTesting->ErrorText, "the disc's test tables in " + s.SourceDir + "\\Database\\")
                                               : shown(s.InstalledTesting->ErrorText, "the player's test tables in " + installed));
    return;
  }

  db::TCourses &disc = *s.DiscCourses;
  db::TCourses &installed = *s.InstalledCourses;
  // Every missing Pre<i> names the course "0": it is looked up once, where
  // the first of them stands.
  const std::int32_t n = ReadScriptCount(*s.Script, kNumPreInstalledCourses);
  std::vector<std::int32_t> order = PresentPreInstallKeys(*s.Script, n);
  if (static_cast<std::int64_t>(order.size()) < n) {
    std::int32_t firstMissing = 1;
    for (size_t k = 0; k < order.size() && order[k] == firstMissing; ++k) ++firstMissing;
    order.insert(std::lower_bound(order.begin(), order.end(), firstMissing), firstMissing);
  }
  for (const std::int32_t i : order) {
    const std::string id = ReadPreInstallCourseId(*s.Script, i);
    // An id the course tables would cut could be taken for another course.
    if (const std::string fault = installed.CourseIdFault(id); !fault.empty()) {
      ShowMessage(fault + "; course " + id + " was not installed.");
      continue;
    }
    if (installed.Exists(id)) continue;
    if (!disc.GoToCourseId(id)) {
      ShowMessage("Course " + id + ", Doesn't exist on this cd");
      continue;
    }
    const std::string path = disc.GetPath();
    if (!path.empty() && !db::IsContainedPath(path)) {
      ShowMessage("Course " + id + " names the folder \"" + path +
                  "\", which does not lie inside the data folder; the course was not installed.");
      continue;
    }
    if (FolderKey(path).empty()) {
      ShowMessage("Course " + id + " names the folder \"" + path +
                  "\", which is the player's data folder itself; the course was not installed.");
      continue;
    }
    const std::string parentId = disc.GetParentId();
    const std::string testId = disc.GetTestId();
    // A test the player lacks is copied folder and all: one whose folder is
    // the data folder or another's keeps the whole course out, so the
    // player's tables stay as they are.
    if (s.InstalledTesting->OpenTest(testId) == 0) {
      s.InstalledTesting->CloseTest();
    } else if (s.DiscTesting->OpenTest(testId) == 0) {
      const std::string testPath = s.DiscTesting->OpenInfo.Path;
      s.DiscTesting->CloseTest();
      // Its own course's folder counts too: the course is not in the
      // player's table yet, but the test's copy would find it there.
      const std::string owner = FolderKey(testPath) == FolderKey(path) ? "the folder of course " + id
                                                                       : FolderOwner(s, FolderKey(testPath), testId);
      if (!owner.empty()) {
        ShowMessage("Test " + testId + " of course " + id + " names the folder \"" + testPath + "\", which is " +
                    owner + "; the course was not installed.");
        continue;
      }
    }
    // A course row that could not be added takes its tests with it: nothing
    // of the course goes in.
    if (installed.AddCourse(id, disc.GetTitle(), testId, parentId, path, disc.GetGenFile(), disc.GetNumCert(), 257,
                            disc.GetLogonReq()) == "0") {
      const std::string why = installed.LastWrite.Stored() ? installed.ErrorText : installed.LastWrite.Reason;
      ShowMessage("Course " + id + " could not be added to the player's courses: " + why +
                  (why.empty() || why.back() == '.' ? "" : "."));
      continue;
    }
    s.AddedCourseFolders.push_back(s.DbDir + path);
    installed.SetIntName(disc.GetIntName());
    if (installed.LastWrite.Stored()) installed.SetIntClsName(disc.GetIntClsName());
    if (installed.LastWrite.Stored()) installed.SetIntDefPath(disc.GetIntDefPath());
    if (!installed.LastWrite.Stored())
      ShowMessage("The interactive program of course " + id + " could not be stored: " + installed.LastWrite.Reason +
                  ".");

    if (!s.InstalledTesting->ParentExists(parentId)) {
      db::ParentInfoStruct parent;
      parent.Id = parentId;
      s.DiscTesting->GetParentInfo(parent);
      if (parent.Id == "bad")
        ShowMessage("Parent test " + parentId + " of course " + id +
                    " is not on this cd; no parent test was added for it.");
      else
        s.InstalledTesting->AddParent(parentId, parent.Title, parent.Descrip, parent.Time, parent.NumQ);
    }
    if (s.InstalledTesting->OpenTest(testId) == 0) {
      s.InstalledTesting->CloseTest();
      continue;
    }
    CopyTest(s, id, testId, parentId, record);
  }
}

}  // namespace kestrel
