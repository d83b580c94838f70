// The practice test's heavy steps on a 500-question test: entering the test
// screen with a shuffled list built from the test (a session started and the
// first question drawn with it), the same without the session's writes,
// entering it again for a retake of the same list, and drawing one question.
//
//   test_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "BenchPlayer.h"
#include "DynLib.h"
#include "Lantern.h"
#include "MessageService.h"
#include "Prefix.h"
#include "Registry.h"
#include "uTAssignment.h"
#include "uTCourses.h"
#include "uTTesting.h"
#include "screens/uLantern.h"

using namespace kestrel;
using namespace kestrel::player;

namespace {

constexpr int kQuestions = 500;

void Prepare(const std::string &data) {
  std::filesystem::create_directories(data + "/demo");
  TForm1 &f = *Form1;
  f.UserId = 1;
  f.CourseId = "C100";
  f.TestId = "T100";
  f.Courses->AddCourse("C100", "Spreadsheets", "T100", "", "demo\\", "", 1, 0, 0);
  f.Assignment->AddAssignment(1, 258, 0, "C100");
  f.Assignment->AddAssignment(1, 257, 0, "T100");
  db::TTesting &t = *f.Testing;
  t.AddTest("T100", "", "demo\\", "quest", "Spreadsheet Basics");
  t.OpenTest("T100");
  for (int i = 1; i <= kQuestions; ++i) {
    const bool multi = i % 3 == 0;
    const int32_t id = t.AddTestQuestion(i, multi ? db::qtMultipleChoice : db::qtSingleChoice,
                                         "Question " + std::to_string(i),
                                         "Which of these is right for question " + std::to_string(i) + "?", 4,
                                         multi ? "5" : "2", "A hint", "A reference", "");
    for (int c = 1; c <= 4; ++c) t.SetTestQuestionXtra(id, c, "Choice " + std::to_string(c) + " of " + std::to_string(i));
  }
  t.CloseTest();
  t.OpenTest("T100");
  f.chkRandom->setChecked(true);
  f.ClosedBook = true;
  f.SetScreen(scMoviePage);
}

void BM_EnterShuffledTestBuildingTheList(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    Form1->SetScreen(scMoviePage);
    Form1->TestInProgress = false;
    Form1->QuestionList.clear();
    Form1->EntryMode = 0;
    state.ResumeTiming();
    Form1->SetScreen(scTestQuestion);
  }
  if (Form1->QuestionList.size() != kQuestions) state.SkipWithError("the list was not built");
}

// The same entry without the session's writes (entry mode 3 starts none):
// the list built from the test and shuffled, and the first question drawn.
void BM_BuildShuffledListAndDrawFirst(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    Form1->SetScreen(scMoviePage);
    Form1->TestInProgress = false;
    Form1->QuestionList.clear();
    Form1->EntryMode = 3;
    state.ResumeTiming();
    Form1->SetScreen(scTestQuestion);
  }
  if (Form1->QuestionList.size() != kQuestions) state.SkipWithError("the list was not built");
}

void BM_EnterShuffledRetake(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    Form1->SetScreen(scMoviePage);
    Form1->TestInProgress = false;
    Form1->EntryMode = 0;
    state.ResumeTiming();
    Form1->SetScreen(scTestQuestion);
  }
}

void BM_DrawOneQuestion(benchmark::State &state) {
  Form1->SetScreen(scMoviePage);
  Form1->TestInProgress = false;
  Form1->EntryMode = 0;
  Form1->SetScreen(scTestQuestion);
  int32_t i = 0;
  for (auto _ : state) {
    Form1->QuestionIndex = i;
    Form1->Testing->GoToTestQuestion(Form1->QuestionList[size_t(i)]->Num);
    i = (i + 1) % kQuestions;
  }
}

BENCHMARK(BM_EnterShuffledTestBuildingTheList)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_BuildShuffledListAndDrawFirst)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_EnterShuffledRetake)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_DrawOneQuestion)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir scratch;
  const std::string data = PrepareBenchSettings(scratch);
  QApplication app(argc, argv);
  ScriptedMessages messages;
  if (!StartBenchPlayer("test_bench", messages)) return 1;
  Form1->show();
  Prepare(data);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DestroyProgramWindows();
  return 0;
}
