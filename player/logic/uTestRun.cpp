#include "logic/uTestRun.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>

#include "AnswersBlock.h"
#include "FileIo.h"
#include "Paths.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTTestSession.h"
#include "uTTesting.h"
#include "logic/uPercentage.h"

namespace kestrel::player {

namespace {

using namespace kestrel::db;

constexpr uint8_t kSet = 255;
// The key of a question whose stored answer key is not a number: no answer
// equals it (every given answer is 0 or more).
constexpr int32_t kNoKey = -1;
constexpr int32_t kOpenBookSession = 1;
constexpr int32_t kClosedBookSession = 2;

// A decimal integer as the class library reads one: blanks before it, a sign,
// digits and nothing else.
bool ParseDecimal(const std::string &text, int32_t &value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > INT32_MAX) return false;
  }
  value = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// A plain file name: no folder, no drive, not "." or "..".
bool IsPlainFileName(const std::string &name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

// While it lives, making questions current draws nothing: the test's
// question event is put aside.
class QuestionEventAside {
 public:
  explicit QuestionEventAside(TTesting &testing) : testing_(testing), event_(std::move(testing.OnQuestion)) {
    testing_.OnQuestion = nullptr;
  }
  ~QuestionEventAside() { testing_.OnQuestion = std::move(event_); }
  QuestionEventAside(const QuestionEventAside &) = delete;
  QuestionEventAside &operator=(const QuestionEventAside &) = delete;

 private:
  TTesting &testing_;
  TQuestionEvent event_;
};

}  // namespace

// ---- Rules ----------------------------------------------------------------------

void TTestRun::ShuffleOrder(std::vector<int32_t> &List, int32_t N) {
  std::vector<int32_t> pool;
  pool.reserve(static_cast<size_t>(std::max(N, 0)));
  for (int32_t i = 1; i <= N; ++i) pool.push_back(i);
  List.clear();
  std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int32_t k = 0; k < N; ++k) {
    if (pool.size() == 1) {
      List.push_back(pool.front());
      pool.clear();
      break;
    }
    // Every entry but the last can be drawn: N stays last.
    std::uniform_int_distribution<size_t> draw(0, pool.size() - 2);
    const size_t i = draw(random);
    List.push_back(pool[i]);
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

int32_t TTestRun::KeyFor(int32_t QuestionType, const std::string &TrimmedKey) {
  if (QuestionType == qtTrueFalse) return TrimmedKey == "TRUE" ? 0 : 1;
  if (QuestionType == qtSimulation) return 0;
  int32_t key = 0;
  return ParseDecimal(TrimmedKey, key) ? key : kNoKey;
}

bool TTestRun::IsIncomplete(const QuestionAnswer &Q) {
  return !Q.Answered || (Q.QuestionType == qtMultipleChoice && Q.Given == 0);
}

std::string TTestRun::ReviewAnswerText(const QuestionAnswer &Q) {
  if (!Q.Seen || !Q.Answered) return "Incomplete";
  switch (Q.QuestionType) {
    case qtTrueFalse: return Q.Given == 0 ? "True" : "False";
    case qtSingleChoice:
      return Q.Given >= 1 && Q.Given <= 26 ? std::string(1, static_cast<char>('A' + Q.Given - 1)) : std::string();
    case qtSimulation: return "Demonstrate";
    case qtMultipleChoice: {
      std::string letters;
      for (int32_t i = 0; i < std::min(Q.NumAnswer, 26); ++i)
        if ((static_cast<uint32_t>(Q.Given) >> i) & 1u) letters += static_cast<char>('A' + i);
      return letters.empty() ? "Incomplete" : letters;
    }
    default: return {};
  }
}

std::string TTestRun::TimeLimitFor(int32_t Count) {
  const int32_t minutes = static_cast<int32_t>(std::min<int64_t>(2 * static_cast<int64_t>(Count), 90));
  return std::to_string(minutes / 60) + ":" + std::to_string(minutes % 60);
}

// ---- Starting ----------------------------------------------------------------------

std::string TTestRun::TestIdOf(const std::string &CourseId) {
  if (Tables.Courses && Tables.Courses->GoToCourseId(CourseId)) return Tables.Courses->GetTestId();
  return TestId;
}

bool TTestRun::FindAssignment(int32_t UserId, const std::string &CourseId) {
  return Tables.Assignment && Tables.Assignment->GoToAssignment(UserId, TestIdOf(CourseId));
}

TTestRun::StoredTest TTestRun::FindStoredTest(int32_t UserId, const std::string &CourseId) {
  if (!FindAssignment(UserId, CourseId)) return StoredTest::NotAssigned;
  const int32_t last = Tables.Assignment->GetLastActive();
  if (last == 0 || !Tables.TestSession || !Tables.TestSession->OpenTestSession(last)) return StoredTest::None;
  AnswersHeader header;
  if (ReadAnswersHeader(Tables.TestSession->GetAnswers(), header) && header.Finished == 0) return StoredTest::Kept;
  return StoredTest::None;
}

std::unique_ptr<QuestionAnswer> TTestRun::RecordOfCurrentQuestion() const {
  const TestQuestionInfo &info = Tables.Testing->QuestionInfo;
  auto q = std::make_unique<QuestionAnswer>();
  q->NumAnswer = info.NumAnswer;
  q->QuestionType = info.QuestionType;
  q->Question = info.Question;
  q->Title = info.Title;
  q->Graphic = info.Graphic;
  q->Key = KeyFor(q->QuestionType, Tables.Testing->GetCorrectAnswer());
  return q;
}

bool TTestRun::HoldsOpenTest() const {
  const TTesting *testing = Tables.Testing;
  return testing && !QuestionList.empty() && QuestionList.front()->ProdId == testing->OpenInfo.ProdId &&
         Count() == testing->OpenInfo.NumTestQ;
}

bool TTestRun::ResumeKeptTest(std::string &Bytes, bool &Gone) {
  AnswersBlock block;
  // A block whose current question lies outside it still reads: where to
  // go on is decided below.
  if (!ReadAnswersRecords(Bytes, block) || block.Finished || block.Records.empty()) return false;
  const bool closed = Tables.TestSession->GetTestType() != kOpenBookSession;
  QuestionList.clear();
  int32_t resumeAt = -1;
  for (size_t i = 0; i < block.Records.size(); ++i) {
    const AnswerRecord &r = block.Records[i];
    if (Tables.Testing->GoToTestQuestionId(r.QuestionId) != 0) continue;  // a question the test no longer has
    std::unique_ptr<QuestionAnswer> q = RecordOfCurrentQuestion();
    q->Num = Tables.Testing->QuestionInfo.Num;
    q->QuestionId = r.QuestionId;
    q->ProdId = r.ProdId;
    q->Seen = r.Seen;
    q->Answered = r.Answered;
    q->Marked = r.Marked;
    q->Correct = r.Correct;
    q->Given = r.Given;
    if (static_cast<int64_t>(i) == block.CurrentIndex) resumeAt = Count();
    QuestionList.push_back(std::move(q));
  }
  if (QuestionList.empty()) {
    Gone = true;
    return false;
  }
  // The question on screen when the test was kept, when it is still there;
  // else the first question still to be answered.
  if (resumeAt < 0) resumeAt = std::max(FirstIncomplete(0), 0);
  ClosedBook = closed;
  QuestionIndex = resumeAt;
  return true;
}

void TTestRun::Reorder(bool Random) {
  if (!Random) return;
  std::vector<int32_t> order;
  ShuffleOrder(order, Count());
  std::vector<std::unique_ptr<QuestionAnswer>> present = std::move(QuestionList);
  QuestionList.clear();
  for (int32_t k : order) QuestionList.push_back(std::move(present[static_cast<size_t>(k - 1)]));
}

void TTestRun::BuildFromTest(bool Random) {
  QuestionList.clear();
  TTesting &testing = *Tables.Testing;
  const int32_t count = testing.IsOpen ? testing.OpenInfo.NumTestQ : 0;
  QuestionList.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t p = 1; p <= count; ++p) {
    if (testing.GoToTestQuestion(p) != 0) continue;
    std::unique_ptr<QuestionAnswer> q = RecordOfCurrentQuestion();
    q->Num = p;
    q->QuestionId = testing.QuestionInfo.Id;
    q->ProdId = testing.OpenInfo.ProdId;
    QuestionList.push_back(std::move(q));
  }
  Reorder(Random);
}

void TTestRun::ResetForRetake(bool Random) {
  for (auto &q : QuestionList) {
    q->Seen = q->Answered = q->Marked = q->Correct = 0;
    q->Given = 0;
  }
  Reorder(Random);
}

TTestRun::LoadReport TTestRun::Load(int32_t UserId, const std::string &CourseId, bool Random) {
  LoadReport report;
  if (TestInProgress || !Tables.Testing || !Tables.TestSession) return report;
  TTesting &testing = *Tables.Testing;
  report.TestNotOpen = !testing.IsOpen;
  // Without its assignment the test has no session to be stored in.
  if (!FindAssignment(UserId, CourseId)) {
    report.NotAssigned = true;
    return report;
  }
  QuestionEventAside aside(testing);
  finishedStored_ = false;

  // 1. The test the learner kept in an earlier run, from the last session.
  const int32_t last = Tables.Assignment->GetLastActive();
  if (last != 0 && testing.IsOpen && Tables.TestSession->OpenTestSession(last)) {
    std::string bytes = Tables.TestSession->GetAnswers();
    report.Resumed = ResumeKeptTest(bytes, report.SavedTestGone);
  }
  // 2. Else the open test: its records reused for a retake of the test of
  // this run, built afresh for any other (another course's test, say).
  if (!report.Resumed) {
    if (HoldsOpenTest()) ResetForRetake(Random);
    else BuildFromTest(Random);
    QuestionIndex = 0;
  }
  TestInProgress = true;
  return report;
}

bool TTestRun::StartSession(int32_t UserId, const std::string &CourseId) {
  finishedStored_ = false;
  if (ClosedBook) TimeLimit = TimeLimitFor(Count());
  TestSessionId = 0;
  sessionAssignment_ = 0;
  sessionStarted_ = sessionNamed_ = false;
  if (!FindAssignment(UserId, CourseId) || !Tables.TestSession) return false;
  sessionAssignment_ = Tables.Assignment->GetAssignmentId();
  // The assignment is pointed at the new session only once that holds the
  // answers (WriteBlock): until then the next run finds the session it
  // named, with the test kept there when this one is being resumed.
  AnswersNotice.Note("Your test session", OpenSessionRow());
  return true;
}

WriteResult TTestRun::OpenSessionRow() {
  TTestSession &sessions = *Tables.TestSession;
  if (TestSessionId == 0) {
    const int32_t id = sessions.AddTestSession(sessionAssignment_);
    if (!sessions.LastWrite.Stored()) return sessions.LastWrite;
    TestSessionId = id;
  } else if (!sessions.OpenTestSession(TestSessionId)) {
    return {r4entry,
            "their test session (" + std::to_string(TestSessionId) + ") cannot be found in the sessions table"};
  }
  if (!sessionStarted_) {
    sessions.StartTest(ClosedBook ? kClosedBookSession : kOpenBookSession, Count());
    if (!sessions.LastWrite.Stored()) return sessions.LastWrite;
    sessionStarted_ = true;
  }
  return {};
}

WriteResult TTestRun::NameSession() {
  if (!Tables.Assignment || !Tables.Assignment->GoToRecord(sessionAssignment_))
    return {r4entry, "the test's assignment (" + std::to_string(sessionAssignment_) + ") cannot be found"};
  Tables.Assignment->SetLastActive(TestSessionId);
  sessionNamed_ = Tables.Assignment->LastWrite.Stored();
  return Tables.Assignment->LastWrite;
}

// ---- Answering ----------------------------------------------------------------------

int32_t TTestRun::RightCount() const {
  return static_cast<int32_t>(
      std::count_if(QuestionList.begin(), QuestionList.end(), [](const auto &q) { return q->Correct != 0; }));
}

TTestRun::Feedback TTestRun::RecordAnswer(const std::function<bool(int32_t Row)> &Checked) {
  if (QuestionList.empty() || !Tables.Testing) return Feedback::None;
  QuestionAnswer &q = Current();
  const TestQuestionInfo &info = Tables.Testing->QuestionInfo;
  q.Seen = kSet;
  q.Title = info.Title;
  q.QuestionType = info.QuestionType;
  q.NumAnswer = info.NumAnswer;
  const int32_t key = KeyFor(q.QuestionType, Tables.Testing->GetCorrectAnswer());
  switch (q.QuestionType) {
    case qtTrueFalse:
      q.Key = key;
      q.Answered = 0;
      if (Checked(0)) {
        q.Answered = kSet;
        q.Given = 0;
      } else if (Checked(1)) {
        q.Answered = kSet;
        q.Given = 1;
      }
      break;
    case qtSingleChoice:
      q.Key = key;
      q.Answered = 0;
      for (int32_t i = 1; i <= q.NumAnswer; ++i) {
        if (Checked(i - 1)) {
          q.Answered = kSet;
          q.Given = i;
          break;
        }
      }
      break;
    case qtMultipleChoice: {
      q.Key = key;
      // Row R gives bit R.
      uint32_t mask = 0;
      for (int32_t i = std::min(q.NumAnswer, 31); i >= 1; --i) {
        if (Checked(i - 1)) mask |= 1;
        if (i != 1) mask <<= 1;
      }
      if (mask != 0) {
        q.Answered = kSet;
        q.Given = static_cast<int32_t>(mask);
      }
      break;
    }
    default: break;  // simulations are answered by the testing control
  }
  if (q.Answered) q.Correct = q.Given == q.Key ? kSet : 0;
  if (ClosedBook || !q.Answered) return Feedback::None;
  return q.Correct ? Feedback::Right : Feedback::Wrong;
}

void TTestRun::RecordSimulation(bool Right) {
  if (QuestionList.empty()) return;
  QuestionAnswer &q = Current();
  q.Answered = kSet;
  q.Given = Right ? 0 : 1;
  q.Key = 0;
}

void TTestRun::SetMarked(bool Marked) {
  if (!QuestionList.empty()) Current().Marked = Marked ? kSet : 0;
}

bool TTestRun::Next(bool IncompleteOnly) {
  ++QuestionIndex;
  if (IncompleteOnly) QuestionIndex = FirstIncomplete(QuestionIndex);
  if (QuestionIndex >= 0 && QuestionIndex < Count()) return false;
  QuestionIndex = Count() - 1;
  return true;
}

void TTestRun::Previous(bool IncompleteOnly) {
  if (!IncompleteOnly) {
    if (QuestionIndex > 0) --QuestionIndex;
    return;
  }
  // Back to the nearest earlier question still incomplete (the screen
  // offers the way back only when there is one).
  for (int32_t i = QuestionIndex - 1; i >= 0; --i) {
    if (IsIncomplete(*QuestionList[static_cast<size_t>(i)])) {
      QuestionIndex = i;
      return;
    }
  }
}

int32_t TTestRun::FirstIncomplete(int32_t From) const {
  for (int32_t i = std::max(From, 0); i < Count(); ++i)
    if (IsIncomplete(*QuestionList[static_cast<size_t>(i)])) return i;
  return -1;
}

bool TTestRun::EarlierIncomplete() const {
  for (int32_t i = 0; i < QuestionIndex && i < Count(); ++i)
    if (IsIncomplete(*QuestionList[static_cast<size_t>(i)])) return true;
  return false;
}

// ---- Storing ----------------------------------------------------------------------

bool TTestRun::WriteBlock(int32_t Index, bool Finished) {
  AnswersBlock block;
  block.Finished = Finished;
  block.CurrentIndex = Index;
  block.Records.reserve(QuestionList.size());
  for (const auto &q : QuestionList) {
    AnswerRecord r;
    r.QuestionId = q->QuestionId;
    r.ProdId = q->ProdId.substr(0, AnswerProdIdMax);
    r.Correct = q->Correct;
    r.Seen = q->Seen;
    r.Answered = q->Answered;
    r.Marked = q->Marked;
    r.Given = q->Given;
    block.Records.push_back(std::move(r));
  }
  // The test's own session, and no other session's row. Without a session
  // (a learner not assigned to the test) there is nothing to store to; a
  // session that could not be added or started is tried again, one that
  // cannot be found again keeps the answers unstored.
  if (!Tables.TestSession || sessionAssignment_ == 0) return true;
  if (WriteResult opened = OpenSessionRow(); !opened.Stored()) return AnswersNotice.Note("Your answers", opened);
  Tables.TestSession->EndTest(RightCount(), WriteAnswersBlock(block), std::string());
  WriteResult stored = Tables.TestSession->LastWrite;
  const char *what = "Your answers";
  // Stored: now the assignment may name the session (before, a later run
  // would have found it empty instead of the session named until then).
  if (stored.Stored() && !sessionNamed_) {
    stored = NameSession();
    what = "Your test session";
  }
  return AnswersNotice.Note(what, stored);
}

bool TTestRun::Commit() {
  if (!TestInProgress || finishedStored_ || QuestionList.empty()) return true;
  return WriteBlock(QuestionIndex, false);
}

bool TTestRun::Save(int32_t UserId, int32_t Index, bool Finished) {
  const bool answers = WriteBlock(Index, Finished);
  // A finished test that could not be stored is tried again at the end.
  if (Finished && answers) finishedStored_ = true;
  if (!ClosedBook || !Tables.Assignment || !Tables.Assignment->GoToAssignment(UserId, TestId)) return answers;
  const int32_t percent = PercentFrom(Count(), RightCount());
  Tables.Assignment->SetLastPost(percent);
  if (!ScoreNotice.Note("Your score", Tables.Assignment->LastWrite)) return false;
  if (Tables.Assignment->GetBestPost() < percent) {
    Tables.Assignment->SetBestPost(percent);
    if (!ScoreNotice.Note("Your score", Tables.Assignment->LastWrite)) return false;
  }
  return answers;
}

void TTestRun::Abandon() {
  // Its block stays stored, marked finished, so that nothing resumes it;
  // a test given up leaves the scores alone.
  if (TestInProgress && !finishedStored_) WriteBlock(-1, true);
  TestInProgress = false;
  KeepTest = false;
}

bool TTestRun::End(int32_t UserId, bool Keep) {
  if (!TestInProgress) return true;
  // A test finished already (the score report) stays finished.
  if (!finishedStored_ && (KeepTest || Keep)) return Save(UserId, QuestionIndex, false);
  return Save(UserId, -1, true);
}

// ---- Question files ----------------------------------------------------------------

namespace {

// The folder `native` lies in once links are followed, when that is not
// inside the data folder's (as its links lead); empty when it is.
std::string FolderOutside(const std::string &DatabaseDir, const std::string &native) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::optional<std::string> root = TryNativePath(DatabaseDir);
  const fs::path home = root ? fs::weakly_canonical(*root, ec) : fs::path();
  const fs::path where = fs::weakly_canonical(fs::path(native).parent_path(), ec);
  if (!ec && !home.empty()) {
    auto [end, at] = std::mismatch(home.begin(), home.end(), where.begin(), where.end());
    // (A trailing "/" of the data folder leaves an empty last part.)
    if (end == home.end() || (end->empty() && std::next(end) == home.end())) return std::string();
  }
  return where.string();
}

}  // namespace

QuestionFileResult WriteQuestionFile(TTesting &Testing, const std::string &DatabaseDir, const std::string &Graphic) {
  QuestionFileResult result;
  if (!IsPlainFileName(Graphic) || !IsContainedPath(Testing.OpenPath)) {
    result.Error = "The question's file name is not usable: \"" + Graphic + "\"";
    return result;
  }
  const std::string file = DatabaseDir + Testing.OpenPath + Graphic;
  const std::optional<std::string> native = TryNativePath(file);
  if (!native) {
    result.Error = "The question's file cannot be reached: " + file;
    return result;
  }
  struct stat info {};
  // A file already there is the one shown, as it is: it is neither read
  // nor compared with the stored one.
  if (::stat(native->c_str(), &info) == 0) {
    result.File = file;
    return result;
  }
  // A missing one is written from the question's stored block, complete or
  // not at all, and only into the data folder as its links lead: a test
  // folder that is a link to elsewhere (a shared data folder others can
  // write) never has it written there.
  if (std::string outside = FolderOutside(DatabaseDir, *native); !outside.empty()) {
    result.Error = "The question's file was not written: " + file + " lies outside the data folder (in " + outside + ")";
    return result;
  }
  // A block that cannot be read makes no file: an empty one put in its place
  // would be used from then on, also once the course's tables are mended.
  const std::optional<std::string> stored = Testing.ReadQuestionGraphicStream();
  if (!stored) {
    result.Error = "The question's file could not be made: " + file + " (its stored copy cannot be read)";
    return result;
  }
  // Another player may have written it meanwhile: its file is kept.
  std::string why;
  if (fileio::CreateNewFile(*native, *stored, 0644, &why) == fileio::NewFile::Failed) {
    result.Error = "The question's file could not be written: " + file + " (" + why + ")";
    return result;
  }
  result.File = file;
  return result;
}

}  // namespace kestrel::player
