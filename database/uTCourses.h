// The installed-courses table: each course's code, parent, test, title,
// folder, intro movie and interactive program. The player reads it; the
// installer adds courses to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Codebase2.h"
#include "ListEvents.h"
#include "TCoursesTable.h"

namespace kestrel::db {

class TCourses : private TableEntries, private SetupEntries {
 public:
  // Opens (or creates) Path + "Courses" on the caller's engine. When the
  // table already existed, the course last in id order is current.
  TCourses(DllHandle DllHandle, EngineContext Context, const std::string &Path);
  // The installer's constructor: loads the engine library (C4DNT.DLL when
  // Remote, else C4DSTAND.DLL, from the program's own folder), makes an
  // engine context of its own and then opens or creates Path + "Courses" as
  // the constructor above does. Failures are reported in HasError and
  // ErrorText, never shown; the object always comes back and owns (and
  // releases) its engine.
  // With `ReadOnly` the table is only read: nothing is written in Path,
  // and a missing table is not made (HasError).
  static std::unique_ptr<TCourses> CreateWithEngine(bool Remote, const std::string &Server,
                                                    const std::string &Port, const std::string &Path,
                                                    bool ReadOnly = false);
  TCourses(const TCourses &) = delete;
  TCourses &operator=(const TCourses &) = delete;
  virtual ~TCourses();

  // Makes the course whose id is Id current (trailing blanks do not count);
  // when there is none, no course is current.
  bool GoToCourseId(const std::string &Id);
  // Adds a course and makes it current: Id, or "0" when nothing was added.
  // An id that exists, or a course, test or parent id longer than its
  // field, is refused with HasError and ErrorText; a write that failed is
  // told in LastWrite.
  std::string AddCourse(const std::string &Id, const std::string &Title, const std::string &TestId,
                        const std::string &ParentId, const std::string &Path, const std::string &GenFile,
                        int32_t NumCert, int32_t MovieType, int32_t LogonReq);
  bool Exists(const std::string &Id);
  // Why Id cannot be a course id (it is longer than the ID field, which
  // would cut it); empty when it can.
  std::string CourseIdFault(const std::string &Id);
  // One more than the last numeric id, as text ("1" for an empty table);
  // never an id that is already taken. Also shown as a plain message.
  std::string GetNextId();

  // Values of the current course.
  std::string GetId();
  std::string GetTitle();
  std::string GetPath();
  std::string GetTestId();
  std::string GetGenFile();
  std::string GetIntClsName();  // as stored
  std::string GetIntDefPath();  // as stored
  std::string GetIntName();     // as stored

  // Installer-only accessors of the current course.
  int32_t GetNumCert();
  std::string GetParentId();  // trailing characters below 33 removed
  int32_t GetLogonReq();
  // Each writes its memo of the current course and unlocks; LastWrite
  // tells the result.
  void SetIntName(const std::string &Name);
  void SetIntClsName(const std::string &Name);
  void SetIntDefPath(const std::string &Path);

  // Every course in id order; the listed course is current during the item event.
  void ListCourseTitles();
  // Rows in the file, those marked deleted included.
  int32_t GetNumCourses();
  // Makes the Index-th row of the file current (0 the first, deleted rows counted).
  void GoToCourseByIndex(int32_t Index);
  // Marks the course deleted; LastWrite tells the result (nothing is
  // written, and LastWrite is clear, when there is no such course).
  void RemoveCourse(const std::string &Id);
  // Removes the rows marked deleted for good; LastWrite tells the result.
  void PackDatabases();

  bool HasError = false;
  std::string ErrorText;
  // What became of the last write: AddCourse, the setters, RemoveCourse and
  // PackDatabases.
  WriteResult LastWrite;

  TCourseListEvent OnCourseListItem;
  TListEvent OnCourseListStart;
  TListEvent OnCourseListEnd;

 private:
  // The steps shared by every constructor once the engine is there: resolve
  // the table entry points, open or create Folder + "Courses", bind fields
  // and tags, and make the last course current in a table that existed. An
  // engine error after the open is shown as "bad", or with ReportToFields
  // recorded in HasError and ErrorText instead.
  void OpenTable(const std::string &Folder, bool ReportToFields);
  TCourses() = default;
  std::string Trimmed(FieldHandle Field);
  // Why Id does not fit the character field, as a sentence about What; empty
  // when it fits.
  std::string IdTooLong(const std::string &Id, FieldHandle Field, const char *What);
  void SetMemo(FieldHandle Field, const std::string &Text);

  KESTREL_ENTRY(d4delete);
  KESTREL_ENTRY(f4assignLong);
  KESTREL_ENTRY(f4memoAssign);
  KESTREL_ENTRY(f4assignInt);
  KESTREL_ENTRY(f4int);
  KESTREL_ENTRY(d4recCountDo);
  KESTREL_ENTRY(d4pack);
  KESTREL_ENTRY(d4memoCompress);

  EngineContext Context = nullptr;
  TableHandle Table = nullptr;
  DllHandle Dll = nullptr;

  FieldHandle FId = nullptr, FParentId = nullptr, FTestId = nullptr, FTitle = nullptr, FDescript = nullptr,
              FNumCert = nullptr, FNumPages = nullptr, FPath = nullptr, FGenFile = nullptr, FMovieType = nullptr,
              FLogonReq = nullptr, FIntName = nullptr, FIntClsName = nullptr, FIntDefPath = nullptr;
  TagHandle TId = nullptr, TParentId = nullptr, TTestId = nullptr;
};

}  // namespace kestrel::db
