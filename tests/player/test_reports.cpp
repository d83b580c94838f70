// The printed reports: the banded layer, and the study guide, the student log
// and the certificate rendered to PDF and read back with pdftotext.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "MessageService.h"
#include "QtTestEnvironment.h"
#include "uTTesting.h"
#include "uTUser.h"
#include "reports/Report.h"
#include "reports/ReportPreview.h"
#include "reports/uNewCertificate.h"
#include "reports/uStudentLog.h"
#include "reports/uStudyMaterial.h"
#include "screens/uLantern.h"

namespace kestrel::player {
namespace {

// The text of a PDF file as pdftotext reads it; pages end in form feeds.
std::string PdfText(const std::string &path, bool layout = false) {
  QProcess p;
  QStringList args;
  // -layout keeps a row's columns on one text line, which LineWith relies on for the student log.
  if (layout) args << "-layout";
  // The output name - makes pdftotext write to standard output, which is read back once it exits.
  args << QString::fromStdString(path) << "-";
  p.start("pdftotext", args);
  // EXPECT is used because gtest's ASSERT needs a void function. On a failure the caller gets
  // empty or partial text, and its own checks fail as well.
  EXPECT_TRUE(p.waitForFinished(30000)) << "pdftotext did not finish";
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput().toStdString();
}

// The words of a PDF's first page with their boxes, as pdftotext -bbox gives them.
struct WordBox {
  std::string word;
  // These are yMin and yMax in PDF points, growing down the page. The column test relies on that
  // when it drops words whose top is above a heading's bottom.
  double top, bottom;
  // Horizontal edges default to 0 and are always filled from xMin and xMax by PdfWords.
  double left = 0, right = 0;
};
std::vector<WordBox> PdfWords(const std::string &path) {
  QProcess p;
  // -f 1 -l 1 limits output to the first page, so no words from later pages mix into the column
  // checks.
  p.start("pdftotext", {"-bbox", "-f", "1", "-l", "1", QString::fromStdString(path), "-"});
  EXPECT_TRUE(p.waitForFinished(30000)) << "pdftotext did not finish";
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  // The pattern is static so it compiles once. It matches only word elements whose attributes come
  // in xMin, yMin, xMax, yMax order, and the groups are read by number below.
  static const QRegularExpression word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<WordBox> words;
  for (auto m = word.globalMatch(html); m.hasNext();) {
    const QRegularExpressionMatch w = m.next();
    // The braced values follow WordBox's field order: word (group 5), top (yMin), bottom (yMax),
    // left (xMin), right (xMax).
    words.push_back({w.captured(5).toStdString(), w.captured(2).toDouble(), w.captured(4).toDouble(),
                     w.captured(1).toDouble(), w.captured(3).toDouble()});
  }
  return words;
}

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  // Each search resumes past the previous match, so overlaps count once: "aaa" holds "aa" once.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

int Pages(const std::string &text) { return Count(text, "\f"); }

// The line of a layout text holding `what` (empty when none does).
std::string LineWith(const std::string &text, const std::string &what) {
  size_t at = text.find(what);
  if (at == std::string::npos) return "";
  // The line runs from just after the previous newline, or the start of the text, to just before
  // the next newline, or the end. Only the first occurrence of what is used.
  size_t begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  size_t end = text.find('\n', at);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Gives each test its own directory under the system temp folder and removes it with all its
// contents on destruction. path ends in a slash so file names can be appended, and it is empty if
// the directory couldn't be made.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kestrel-reports-XXXXXX").string();
    // mkdtemp replaces XXXXXX inside tmpl's own buffer, so tmpl then holds the name that was made.
    path = mkdtemp(tmpl.data()) ? tmpl + "/" : "";
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// ---- The banded layer -----------------------------------------------------------

// A report of `rows` numbered rows under a column header with the page
// number, and a summary: rows must run on across pages without a loss or a
// repeat, the header repeat on every page, the title and summary print once.
TEST(ReportLayer, RowsFlowAcrossPagesWithHeaderOnEveryPageAndOneSummary) {
  TempFolder folder;
  TQuickRep rep(nullptr);
  auto *title = rep.AddBand("Title", TQRBandType::Title, 60);
  new TQRLabel(title, "T", "Layer Title Band");
  auto *header = rep.AddBand("Header", TQRBandType::ColumnHeader, 30);
  auto *page = new TQRSysData(header, "P", TQRSysDataType::PageNumber);
  page->Text = "Sheet ";
  auto *detail = rep.AddBand("Detail", TQRBandType::Detail, 20);
  auto *cell = new TQRLabel(detail, "Cell");
  auto *child = rep.AddChildBand(detail, "Child", 20);
  auto *childCell = new TQRLabel(child, "ChildCell");
  auto *summary = rep.AddBand("Summary", TQRBandType::Summary, 30);
  auto *total = new TQRSysData(summary, "Total", TQRSysDataType::DetailCount);
  total->Text = "Rows printed: ";

  int counter = 0, beforePrints = 0, afterPrints = 0;
  const int rows = 60;  // 40 pixels a row: about 23 rows a page
  // BeforePrint resets the row counter so every run of the report starts at row 1. beforePrints
  // shows that the layer calls it once per run.
  rep.BeforePrint = [&](bool &) {
    counter = 0;
    ++beforePrints;
  };
  // Once all rows are given, more becomes false. Until then the counter advances and both the
  // detail and child labels take that row's text before the layer prints them.
  rep.NeedData = [&](bool &more) {
    more = counter < rows;
    if (!more) return;
    ++counter;
    cell->Caption = "row" + std::to_string(counter) + "x";
    childCell->Caption = "child" + std::to_string(counter) + "x";
  };
  rep.AfterPrint = [&] { ++afterPrints; };

  const std::string pdf = folder.path + "layer.pdf";
  ASSERT_TRUE(rep.ExportToPdf(pdf));
  EXPECT_EQ(beforePrints, 1);
  EXPECT_EQ(afterPrints, 1);
  const std::string text = PdfText(pdf);
  const int pages = Pages(text);
  // 60 rows at 40 pixels each, about 23 to a page, need three pages.
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(rep.LastPageCount(), pages);
  EXPECT_EQ(Count(text, "Layer Title Band"), 1);
  // The page-number field prints its Text prefix followed by the number. Each number appearing
  // once shows that the column header printed on every page.
  for (int p = 1; p <= pages; ++p) EXPECT_EQ(Count(text, "Sheet " + std::to_string(p)), 1) << p;
  size_t last = 0;
  for (int r = 1; r <= rows; ++r) {
    const std::string row = "row" + std::to_string(r) + "x", kid = "child" + std::to_string(r) + "x";
    ASSERT_EQ(Count(text, row), 1) << row;
    ASSERT_EQ(Count(text, kid), 1) << kid;
    // Each row must first appear after the previous one, so no row is reordered, lost or repeated
    // across a page break.
    EXPECT_GT(text.find(row), last) << "out of order: " << row;
    EXPECT_GT(text.find(kid), text.find(row)) << "child before its detail: " << kid;
    last = text.find(row);
  }
  // The DetailCount field counts the 60 detail rows printed, and the summary must follow the last
  // row.
  EXPECT_EQ(Count(text, "Rows printed: 60"), 1);
  EXPECT_GT(text.find("Rows printed"), last);

  // A second run starts afresh and gives the same pages; the recorded
  // pages of the preview are as many.
  EXPECT_EQ(rep.RenderPages().size(), static_cast<size_t>(pages));
  // RenderPages ran the report again, which called BeforePrint a second time.
  EXPECT_EQ(beforePrints, 2);
}

TEST(ReportLayer, StretchingMemoPushesLaterBandsAndPrintReportFalseWritesNothing) {
  TempFolder folder;
  TQuickRep rep(nullptr);
  auto *detail = rep.AddBand("Detail", TQRBandType::Detail, 30);
  auto *memo = new TQRMemo(detail, "Memo");
  memo->SetBounds(10, 5, 200, 17);
  auto *after = rep.AddChildBand(detail, "After", 20);
  new TQRLabel(after, "AfterLabel", "AFTERMEMO");
  int n = 0;
  rep.BeforePrint = [&](bool &) { n = 0; };
  rep.NeedData = [&](bool &more) {
    // more is true only on the first call, when n goes from 0 to 1, so exactly one detail row
    // prints. The memo's lines are refilled on every call, including the last.
    more = n++ == 0;
    memo->Lines.clear();
    for (int i = 1; i <= 40; ++i) memo->Lines.push_back("memo line " + std::to_string(i));
  };
  // 40 lines of about 16 pixels: the memo alone overflows one page's band
  // area only if the band did not stretch; the child band comes after all.
  // Whatever lies under the name it writes first (here a link to a file of
  // the user's, as one could be put in a folder others can write) is no
  // way into another file.
  const std::string pdf = folder.path + "memo.pdf", kept = folder.path + "kept.txt";
  { std::ofstream(kept) << "kept as it was"; }
  std::filesystem::create_symlink(kept, pdf + ".part");
  ASSERT_TRUE(rep.ExportToPdf(pdf));
  std::ifstream in(kept);
  // Reads kept.txt back whole. Any export bytes written through the link would have changed it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept as it was");
  // After a successful export nothing is left under the .part name.
  EXPECT_FALSE(std::filesystem::exists(pdf + ".part"));
  const std::string text = PdfText(pdf);
  // The child band's label must print after the memo's last line: the stretched memo pushes it
  // down instead of overlapping it.
  EXPECT_GT(text.find("AFTERMEMO"), text.find("memo line 40"));
  EXPECT_EQ(Count(text, "memo line "), 40);

  // Setting print to false cancels the run. The export must fail with an error text and leave
  // neither the PDF nor its .part file.
  rep.BeforePrint = [](bool &print) { print = false; };
  std::string error;
  const std::string none = folder.path + "none.pdf";
  EXPECT_FALSE(rep.ExportToPdf(none, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(none));
  EXPECT_FALSE(std::filesystem::exists(none + ".part"));
  // Exporting into a folder that doesn't exist also returns false.
  EXPECT_FALSE(rep.ExportToPdf(folder.path + "no-such-folder/x.pdf", &error));
}

// ---- The study guide's answer lines ---------------------------------------------

TEST(StudyGuideAnswers, LinesByTypeAndKey) {
  // Choices are numbered from 1, so choice i prints as choicei under the letter 'A' + i - 1.
  auto text = [](int32_t i) { return "choice" + std::to_string(i); };
  // Only the exact key TRUE gives TRUE. A single-choice key must be a number naming a letter A to
  // Z. A multiple-choice key is a bit mask (bit value 1 for A), read over at most NumAnswer bits.
  // A simulation lists its NumAnswer choices. An unknown type gives nothing.
  struct Case {
    int32_t type;
    std::string key;
    int32_t numAnswer;
    std::vector<std::string> lines;
  } cases[] = {
      {db::qtTrueFalse, "TRUE", 2, {"TRUE"}},
      {db::qtTrueFalse, "FALSE", 2, {"FALSE"}},
      {db::qtTrueFalse, "true", 2, {"FALSE"}},
      {db::qtTrueFalse, "", 2, {"FALSE"}},
      {db::qtSingleChoice, "2", 4, {"B: choice2"}},
      {db::qtSingleChoice, "26", 26, {"Z: choice26"}},
      {db::qtSingleChoice, "0", 4, {}},
      {db::qtSingleChoice, "27", 30, {}},
      {db::qtSingleChoice, "-3", 4, {}},
      {db::qtSingleChoice, "B", 4, {}},
      {db::qtMultipleChoice, "6", 3, {"B: choice2", "C: choice3"}},
      {db::qtMultipleChoice, "6", 2, {"B: choice2"}},  // only the first NumAnswer bits
      {db::qtMultipleChoice, "-1", 27, {}},             // filled below: A to Z, no 27th letter
      {db::qtMultipleChoice, "0", 3, {}},
      {db::qtMultipleChoice, "x", 3, {}},
      {db::qtSimulation, "", 3, {"choice1", "choice2", "choice3"}},
      {db::qtSimulation, "", 0, {}},
      {7, "1", 3, {}},
  };
  // cases[12] is the key -1 with 27 answers. -1 has every bit set, but only A to Z can print, so
  // its 26 expected lines are built here.
  for (char c = 'A'; c <= 'Z'; ++c)
    cases[12].lines.push_back(std::string(1, c) + ": choice" + std::to_string(c - 'A' + 1));
  for (const Case &c : cases)
    EXPECT_EQ(StudyGuideAnswerLines(c.type, c.key, c.numAnswer, text), c.lines)
        << "type " << c.type << " key '" << c.key << "' answers " << c.numAnswer;
}

// ---- The three reports on real tables --------------------------------------------

class ReportsTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // If the base fixture failed fatally, this returns before any table is made on an engine that
    // isn't ready.
    if (HasFatalFailure()) return;
    // code4safety is called only when the engine library exports it. The lookup is otherwise falsy
    // and the call is skipped.
    if (auto safety = entry<decltype(&::code4safety)>("code4safety")) safety(context, 0);
    users = std::make_unique<db::TUser>(dll, context, dir);
    db::UserInfoStruct u;
    u.UserName = "jdoe";
    u.Password = "secret";
    u.EmpId = 1;
    // AddUser returns the new record's id. UpdateUser needs it in u.ID to add the first and last
    // names.
    userId = users->AddUser(u);
    u.ID = userId;
    u.FirstName = "Jane";
    u.LastName = "Doe";
    users->UpdateUser(u);
    testing = std::make_unique<db::TTesting>(dll, context, dir);
    std::filesystem::create_directories(dir + "tests");
    testing->AddTest("T1", "P1", "tests\\", "q1", "Spreadsheet Basics");
    ASSERT_EQ(testing->OpenTest("T1"), 0);
  }

  // The tables are released, in reverse order of creation, before the base fixture's teardown.
  void TearDown() override {
    testing.reset();
    users.reset();
    EngineTest::TearDown();
  }

  // Adds a question and its choices; returns its record for the list.
  std::unique_ptr<QuestionAnswer> Add(int32_t type, const std::string &question, const std::string &key,
                                      const std::vector<std::string> &choices, const std::string &ref = "") {
    // Questions are numbered 1, 2, ... in the order Add is called. That is the test's order, while
    // callers can arrange the returned records differently.
    const int32_t num = ++count;
    const int32_t id = testing->AddTestQuestion(num, type, "Title" + std::to_string(num), question,
                                                static_cast<int32_t>(choices.size()), key, "", ref, "");
    EXPECT_GT(id, 0);
    for (size_t i = 0; i < choices.size(); ++i)
      testing->SetTestQuestionXtra(id, static_cast<int32_t>(i + 1), choices[i]);
    testing->ChangeGlobalCrap(num, testing->OpenInfo.NextId);
    // The record's Correct field is left as constructed. Tests set 255 on a question answered
    // right, and the study guide then leaves it out.
    auto rec = std::make_unique<QuestionAnswer>();
    rec->Num = num;
    rec->QuestionId = id;
    rec->QuestionType = type;
    return rec;
  }

  std::string Pdf(TQuickRep &rep, const std::string &name) {
    const std::string path = folder.path + name;
    std::string error;
    // A failed export fails the test with the layer's error text. The path is still returned, so
    // later reads of it fail too.
    EXPECT_TRUE(rep.ExportToPdf(path, &error)) << error;
    return path;
  }

  // Declared first, the folder is destroyed last, after the tables that live in the fixture.
  TempFolder folder;
  std::unique_ptr<db::TUser> users;
  std::unique_ptr<db::TTesting> testing;
  int32_t userId = 0;
  int32_t count = 0;
};

TEST_F(ReportsTest, StudyGuideListsEveryQuestionNotAnsweredRightWithItsAnswerAndReferences) {
  std::vector<std::unique_ptr<QuestionAnswer>> list;
  auto single = Add(db::qtSingleChoice, "Which cell holds the total?", "2", {"Cell A1", "Cell B7", "Cell C3"},
                    "Chapter 4, Totals");
  auto multi = Add(db::qtMultipleChoice, "Which are charts?", "6", {"Pivot", "Bar chart", "Pie chart"});
  auto falseKey = Add(db::qtTrueFalse, "A sheet holds one cell.", "FALSE", {});
  auto otherKey = Add(db::qtTrueFalse, "Formulas start with a colon.", "no", {});
  auto trueKey = Add(db::qtTrueFalse, "Columns have letters.", "TRUE", {});
  auto simulation = Add(db::qtSimulation, "Make the row bold.", "", {"Select row 3", "Press Ctrl+B"});
  auto badKey = Add(db::qtSingleChoice, "Broken key question", "27", {"Only choice"});
  auto right = Add(db::qtSingleChoice, "Answered right question", "1", {"Right choice"});
  right->Correct = 255;
  // Presentation order differs from the test's order.
  list.push_back(std::move(simulation));
  list.push_back(std::move(right));
  list.push_back(std::move(single));
  list.push_back(std::move(multi));
  list.push_back(std::move(falseKey));
  list.push_back(std::move(otherKey));
  list.push_back(std::move(trueKey));
  list.push_back(std::move(badKey));

  int drawn = 0;
  // Each question event is counted, to show that the report fires none while reading questions and
  // that the handler still works afterwards.
  testing->OnQuestion = [&](int32_t, int32_t, int32_t, const std::string &, const std::string &, int32_t,
                            const std::string &, const std::string &, const std::string &,
                            const std::string &) { ++drawn; };

  TStudyMaterial guide;
  // A fixed clock makes the printed date predictable for the check below.
  guide.QuickRep1->Clock = [] { return QDateTime(QDate(2026, 3, 4), QTime(14, 5, 6)); };
  guide.Bind(testing.get(), users.get(), userId, &list);
  const std::string text = PdfText(Pdf(*guide.QuickRep1, "guide.pdf"));

  EXPECT_EQ(drawn, 0) << "the report drew questions on the test screen";
  ASSERT_TRUE(testing->OnQuestion) << "the question event was not given back";
  testing->GoToTestQuestion(1);
  EXPECT_EQ(drawn, 1);

  EXPECT_NE(text.find("Brightmoor"), std::string::npos);
  EXPECT_NE(text.find("Study Material for:"), std::string::npos);
  EXPECT_NE(text.find("Jane Doe"), std::string::npos);
  EXPECT_NE(text.find("Spreadsheet Basics"), std::string::npos);
  EXPECT_NE(text.find("03/04/2026"), std::string::npos);
  // Seven of the eight questions print; the one marked 255 is left out.
  EXPECT_EQ(Count(text, "Question:"), 7);
  EXPECT_EQ(Count(text, "Correct Answer:"), 7);
  EXPECT_EQ(Count(text, "Answered right question"), 0);

  // In presentation order, each with its answer lines.
  const std::vector<std::string> order = {"Make the row bold.", "Which cell holds the total?", "Which are charts?",
                                          "A sheet holds one cell.", "Formulas start with a colon.",
                                          "Columns have letters.", "Broken key question"};
  for (size_t i = 1; i < order.size(); ++i)
    EXPECT_GT(text.find(order[i]), text.find(order[i - 1])) << order[i];
  EXPECT_NE(text.find("Select row 3\nPress Ctrl+B"), std::string::npos);
  EXPECT_NE(text.find("B: Cell B7"), std::string::npos);
  // A single-choice answer prints only its keyed choice, so Cell A1 never appears.
  EXPECT_EQ(Count(text, "Cell A1"), 0);
  EXPECT_NE(text.find("Chapter 4, Totals"), std::string::npos);
  EXPECT_NE(text.find("B: Bar chart\nC: Pie chart"), std::string::npos);
  EXPECT_EQ(Count(text, "Pivot"), 0);
  // FALSE appears twice, once for the key FALSE and once for the key no, which like any key but
  // TRUE prints FALSE. TRUE appears once, for the key TRUE.
  EXPECT_EQ(Count(text, "FALSE"), 2);
  EXPECT_EQ(Count(text, "TRUE"), 1);
  // The key 27 names no letter: its answer is left out, nothing else printed.
  const size_t broken = text.find("Broken key question");
  EXPECT_EQ(text.find("Only choice", broken), std::string::npos);
  EXPECT_EQ(text.find("[", broken), std::string::npos);
}

TEST_F(ReportsTest, StudyGuideOfAllCorrectAnswersHasNoQuestionRows) {
  std::vector<std::unique_ptr<QuestionAnswer>> list;
  for (int i = 0; i < 3; ++i) {
    list.push_back(Add(db::qtSingleChoice, "Q" + std::to_string(i), "1", {"x"}));
    list.back()->Correct = 255;
  }
  TStudyMaterial guide;
  guide.Bind(testing.get(), users.get(), userId, &list);
  const std::string text = PdfText(Pdf(*guide.QuickRep1, "allright.pdf"));
  // With no question rows the guide still prints its heading, on a single page.
  EXPECT_EQ(Pages(text), 1);
  EXPECT_NE(text.find("Jane Doe"), std::string::npos);
  EXPECT_EQ(Count(text, "Question:"), 0);
  EXPECT_EQ(Count(text, "Correct Answer:"), 0);
}

TEST(StudentLogReport, RowsWithAndWithoutCourseAcrossPages) {
  TempFolder folder;
  TStudentLog log;
  std::vector<StudentLogRow> rows;
  rows.push_back({"alice", "Alice Smith", true, "Word Essentials", "85%", "90%"});
  rows.push_back({"bob", "Bob Jones", false, "", "", ""});
  // A row the list filled with a course it then lost must print no course.
  rows.push_back({"carol", "Carol King", false, "Stale Course", "10%", "20%"});
  // A score of -1% is printed as given.
  rows.push_back({"dave", "Dave Brown", true, "Never Scored", "-1%", "-1%"});
  // 96 more rows push the log onto at least three pages.
  for (int i = 0; i < 96; ++i)
    rows.push_back({"user" + std::to_string(i), "Real Name" + std::to_string(i), true, "Course" + std::to_string(i),
                    std::to_string(i) + "%", std::to_string(i + 1) + "%"});
  log.SetRows(rows);
  const std::string path = folder.path + "log.pdf";
  ASSERT_TRUE(log.QuickRep1->ExportToPdf(path));
  const std::string text = PdfText(path, true);

  const int pages = Pages(text);
  EXPECT_GE(pages, 3);
  EXPECT_EQ(Count(text, "Brightmoor Student Log"), 1);
  // The column heading Last PostTest repeats once on every page.
  EXPECT_EQ(Count(text, "Last PostTest"), pages);
  EXPECT_EQ(Count(text, "Password"), 0);

  const std::string alice = LineWith(text, "alice");
  EXPECT_NE(alice.find("Alice Smith"), std::string::npos);
  EXPECT_NE(alice.find("Word Essentials"), std::string::npos);
  EXPECT_NE(alice.find("85%"), std::string::npos);
  EXPECT_NE(alice.find("90%"), std::string::npos);
  const std::pair<std::string, std::string> courseless[] = {{"bob", "Bob Jones"}, {"carol", "Carol King"}};
  for (const auto &[who, name] : courseless) {
    const std::string line = LineWith(text, name);
    EXPECT_NE(line.find(who), std::string::npos) << line;
    // A row with HasCourse false shows no percentage, even when it carries course and score text,
    // as carol's row does.
    EXPECT_EQ(line.find('%'), std::string::npos) << line;
    EXPECT_EQ(line.find("Stale"), std::string::npos) << line;
  }
  EXPECT_NE(LineWith(text, "dave").find("-1%"), std::string::npos);
  for (int i = 0; i < 96; ++i) {
    // The trailing space keeps Real Name1 from matching the line of Real Name10 and the like.
    const std::string line = LineWith(text, "Real Name" + std::to_string(i) + " ");
    ASSERT_FALSE(line.empty()) << i;
    EXPECT_NE(line.find("Course" + std::to_string(i) + " "), std::string::npos) << line;
  }
}

// Learners whose user names share their first ten characters, with long real
// names and course titles: every value must print whole inside its own
// column (wrapping, the row growing to its tallest value), the columns of a
// row starting on one line and no row running into the next.
TEST(StudentLogReport, LongNamesAndCoursesPrintWholeInTheirColumns) {
  TempFolder folder;
  TStudentLog log;
  const std::vector<StudentLogRow> rows = {
      {"jonathan.smithson.01", "Jonathan Alexander Smithson-Whitfield", true,
       "Advanced Spreadsheet Modelling and Data Analysis for Finance Teams", "85%", "90%"},
      {"jonathan.smithson.02", "Jonathan Smithson", true, "Word Essentials", "70%", "75%"},
      {"bob", "Bob Jones", false, "", "", ""},
      {"administrator_of_all", "Maximiliana Theodora Wolfeschlegelsteinhausen", true,
       "Presentations: Designing Slides, Charts and Handouts That Read Well", "100%", "100%"},
  };
  log.SetRows(rows);
  const std::string path = folder.path + "log.pdf";
  ASSERT_TRUE(log.QuickRep1->ExportToPdf(path));
  const std::vector<WordBox> words = PdfWords(path);

  // Columns by the left edges of the headings, in points (96 pixels per inch
  // on the page, 0.5 inch margin); a column's text ends before the next one.
  auto points = [](double px) { return 36 + px * 0.75; };
  struct Column {
    const char *heading;
    double left, right;
    std::vector<std::string> values;
  } columns[] = {{"UserName", points(21), points(103), {}},
                 {"Name", points(103), points(303), {}},
                 {"Course", points(303), points(520), {}}};
  for (const StudentLogRow &r : rows) {
    columns[0].values.push_back(r.UserName);
    columns[1].values.push_back(r.RealName);
    // A courseless row must print nothing in the Course column.
    columns[2].values.push_back(r.HasCourse ? r.Course : "");
  }
  // Whitespace is dropped before comparing, because wrapping splits values into words and
  // pdftotext gives the words without their spaces.
  auto squeezed = [](std::string s) {
    std::erase_if(s, [](unsigned char c) { return std::isspace(c); });
    return s;
  };

  // The top of each row's first line, and the bottom of its last, by column.
  std::vector<std::vector<double>> rowTop(std::size(columns)), rowBottom(std::size(columns));
  for (size_t c = 0; c < std::size(columns); ++c) {
    const Column &col = columns[c];
    SCOPED_TRACE(col.heading);
    std::vector<WordBox> in;
    double headingBottom = 0;
    for (const WordBox &w : words) {
      if (w.word == col.heading) headingBottom = w.bottom;
      // A word belongs to a column by its left edge, with 1 point of slack. Words at or above the
      // heading are dropped next.
      if (w.left >= col.left - 1 && w.left < col.right - 1) in.push_back(w);
    }
    ASSERT_GT(headingBottom, 0);
    std::erase_if(in, [&](const WordBox &w) { return w.top <= headingBottom; });
    // Words whose tops are within 1 point count as one line and sort left to right. Otherwise the
    // higher word comes first, which gives reading order.
    std::sort(in.begin(), in.end(), [](const WordBox &a, const WordBox &b) {
      return std::abs(a.top - b.top) > 1 ? a.top < b.top : a.left < b.left;
    });
    for (const WordBox &w : in) EXPECT_LT(w.right, col.right) << "\"" << w.word << "\" runs into the next column";

    // The column's words in reading order are its values, whole, one after
    // the other; each value's first word tells where its row starts.
    std::string printed;
    std::vector<size_t> wordAt;  // the word each printed character comes from
    for (size_t i = 0; i < in.size(); ++i) {
      printed += in[i].word;
      // wordAt maps every character of the joined text to its word. A value's first and last
      // characters then give the top and bottom of its row in this column.
      wordAt.resize(printed.size(), i);
    }
    std::string expected;
    for (const std::string &v : col.values) {
      const std::string value = squeezed(v);
      if (!value.empty()) {
        // -1 marks an empty value, or one running past what was printed. The row checks skip such
        // entries.
        rowTop[c].push_back(expected.size() < wordAt.size() ? in[wordAt[expected.size()]].top : -1);
        const size_t last = expected.size() + value.size() - 1;
        rowBottom[c].push_back(last < wordAt.size() ? in[wordAt[last]].bottom : -1);
      } else {
        rowTop[c].push_back(-1);
        rowBottom[c].push_back(-1);
      }
      expected += value;
    }
    EXPECT_EQ(printed, expected);
  }
  // The row checks index rows through character positions, which line up only when every column
  // printed exactly its values.
  if (::testing::Test::HasFailure()) return;

  // A row's values start on one line; each row starts below the last line
  // of the row before, in every column.
  double previousBottom = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(rows[r].UserName);
    double bottom = 0;
    for (size_t c = 0; c < std::size(columns); ++c) {
      if (rowTop[c][r] < 0) continue;
      // Each column's first line must lie within half a point of the user name's first line.
      EXPECT_NEAR(rowTop[c][r], rowTop[0][r], 0.5) << columns[c].heading;
      EXPECT_GT(rowTop[c][r], previousBottom) << columns[c].heading;
      bottom = std::max(bottom, rowBottom[c][r]);
    }
    previousBottom = bottom;
  }
}

TEST_F(ReportsTest, CertificatePreviewedTwiceHoldsOneAwardEachTime) {
  TCertificate cert;
  cert.Bind(testing.get(), users.get(), userId);
  // Before a skin is set, the picture is 136 by 143 in 8-bit indexed colours.
  EXPECT_EQ(cert.QRImage1->Picture.size(), QSize(136, 143));
  EXPECT_EQ(cert.QRImage1->Picture.format(), QImage::Format_Indexed8);
  // The skin's emblem, scaled down to fit the picture's place.
  QImage skinEmblem(160, 160, QImage::Format_RGB32);
  skinEmblem.fill(QColor(200, 0, 0));
  ASSERT_TRUE(skinEmblem.save(QString::fromStdString(folder.path + "emblem.bmp"), "BMP"));
  cert.SetSkinFolder(folder.path);
  // After SetSkinFolder reads the 160 by 160 emblem.bmp, the picture is a 136 by 136 square.
  EXPECT_EQ(cert.QRImage1->Picture.size(), QSize(136, 136));
  const QColor middle = cert.QRImage1->Picture.pixelColor(68, 68);  // in the 256 colours: near the file's
  // The middle pixel, reduced to 256 colours, stays within 12 of the file's red 200, with green
  // and blue near zero.
  EXPECT_NEAR(middle.red(), 200, 12);
  EXPECT_LT(middle.green() + middle.blue(), 24);
  ScriptedMessages script;
  // Previewing the same certificate twice shows that a second run adds no second award page and
  // repeats no field.
  for (int run = 0; run < 2; ++run) {
    const std::string path = folder.path + "cert" + std::to_string(run) + ".pdf";
    int pagesShown = -1;
    // The scripted action runs when Preview opens its dialog. It records the page count, saves
    // what is shown, then closes the dialog.
    script.Act([&](QDialog &d) {
      auto *preview = dynamic_cast<TQRPreview *>(&d);
      ASSERT_NE(preview, nullptr);
      pagesShown = preview->PageCount();
      EXPECT_TRUE(preview->SaveAsPdf(path));
      d.accept();
    });
    cert.QuickRep1->Preview();
    EXPECT_EQ(pagesShown, 1) << "run " << run;
    const std::string text = PdfText(path);
    EXPECT_EQ(Pages(text), 1);
    EXPECT_EQ(Count(text, "Completion Award"), 1);
    EXPECT_EQ(Count(text, "Jane Doe"), 1);
    EXPECT_EQ(Count(text, "Spreadsheet Basics"), 1);
    EXPECT_NE(text.find("proudly presents this award to:"), std::string::npos);
    EXPECT_NE(text.find("Date"), std::string::npos);
  }
}

// The preview's Save starts in the user's documents folder, or the home
// folder without one, whatever folder the program runs in: the name it
// offers saves the report there.
TEST_F(ReportsTest, SaveOffersTheDocumentsFolderOrElseHome) {
  TCertificate cert;
  cert.Bind(testing.get(), users.get(), userId);
  // Both variables are saved for restoring at the end. XDG_CONFIG_HOME is unset again if it had no
  // value before.
  const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
  const std::string user = folder.path + "user";
  const std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::create_directories(user + "/.config");
  std::filesystem::create_directories(folder.path + "elsewhere");
  // The working folder moves to elsewhere, so a save relative to it would land there, which the
  // last check rules out.
  std::filesystem::current_path(folder.path + "elsewhere");
  qputenv("HOME", QByteArray::fromStdString(user));
  // With XDG_CONFIG_HOME inside the fake home, the user's own folder settings can't decide where
  // the documents folder is.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(user + "/.config"));
  ScriptedMessages script;
  for (const bool documents : {true, false}) {
    SCOPED_TRACE(documents ? "with a documents folder" : "without one");
    // Documents is removed before each pass, so the second pass really has none.
    std::filesystem::remove_all(user + "/Documents");
    if (documents) std::filesystem::create_directories(user + "/Documents");
    const std::string expected = user + (documents ? "/Documents/" : "/") + "Certificate.pdf";
    QString offered;
    script.Act([&](QDialog &d) {
      // The file dialog runs modally inside the click: take its offer.
      QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no file dialog";
        offered = dialog->selectedFiles().value(0);
        // Accepting without changing the selection saves under the offered name.
        static_cast<QDialog *>(dialog)->accept();  // Save, as the dialog offers it
      });
      d.findChild<QToolButton *>("btnSavePdf")->click();
      d.accept();
    });
    cert.QuickRep1->Preview();
    EXPECT_EQ(offered.toStdString(), expected);
    EXPECT_TRUE(std::filesystem::exists(expected));
    EXPECT_FALSE(std::filesystem::exists(folder.path + "elsewhere/Certificate.pdf"));
  }
  std::filesystem::current_path(started);
  qputenv("HOME", home);
  if (config.isNull()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", config);
}

TEST_F(ReportsTest, CertificateAwardLineFitsItsTwoLinesAboveTheCourseTitle) {
  TCertificate cert;
  cert.Bind(testing.get(), users.get(), userId);
  const std::string path = folder.path + "cert.pdf";
  ScriptedMessages script;
  script.Act([&](QDialog &d) {
    EXPECT_TRUE(dynamic_cast<TQRPreview &>(d).SaveAsPdf(path));
    d.accept();
  });
  cert.QuickRep1->Preview();
  const std::vector<WordBox> words = PdfWords(path);
  std::set<double> lines;
  double awardBottom = 0, courseTop = 1e9;
  bool inAward = false;
  for (const WordBox &w : words) {
    // Every word from For through program: belongs to the award line. Their tops, rounded to whole
    // points, count the lines it takes.
    if (w.word == "For") inAward = true;
    if (inAward) {
      lines.insert(std::round(w.top));
      awardBottom = std::max(awardBottom, w.bottom);
    }
    if (w.word == "program:") inAward = false;
    // The course title's first word gives the top the award line must stay above.
    if (w.word == "Spreadsheet") courseTop = w.top;
  }
  EXPECT_EQ(lines.size(), 2u) << "the award line wraps to " << lines.size() << " lines";
  EXPECT_LT(awardBottom, courseTop) << "the award line runs into the course title";
}

}  // namespace
}  // namespace kestrel::player
