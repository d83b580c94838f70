/*
 * Builds a study guide listing each question the learner did not answer correctly, with its
 * correct answer and references. Bind supplies the test, the user source and the list of answered
 * questions. Before a run, the candidate's name and the test title are set and the test's
 * OnQuestion handler is set aside. Each NeedData call then moves the test to the next wrongly
 * answered question and fills the three memos, and AfterPrint puts the handler back.
 * StudyGuideAnswerLines turns a question's correct-answer key into printable lines.
 */
#include "reports/uStudyMaterial.h"

#include "uTTesting.h"
#include "uTUser.h"
#include "reports/Report.h"
#include "reports/ReportText.h"
#include "screens/uLantern.h"

namespace kestrel::player {

TStudyMaterial *StudyMaterial = nullptr;

namespace {

// The study guide's row counter: the index of the next question to look at.
size_t Counter = 0;

// Maps choice 1 to "A" and 3 to "C"; callers check the range first.
std::string Letter(int32_t choice) { return std::string(1, static_cast<char>('A' + choice - 1)); }

// Limits Letter to the 26 letters of the alphabet.
bool NamesLetter(int32_t choice) { return choice >= 1 && choice <= 26; }

// A bold caption at the left of its band, as wide as its text.
TQRLabel *BoldCaption(TQRBand *band, const char *name, const char *text, int32_t top) {
  auto *label = new TQRLabel(band, name, text);
  label->Font.Bold = true;
  label->SetBounds(26, top, 0, 17);
  return label;
}

// The text under a caption, across the page.
TQRMemo *CaptionedMemo(TQRBand *band, const char *name, int32_t top) {
  auto *memo = new TQRMemo(band, name);
  memo->SetBounds(44, top, 629, 17);
  return memo;
}

}  // namespace

std::vector<std::string> StudyGuideAnswerLines(int32_t QuestionType, const std::string &Key, int32_t NumAnswer,
                                               const std::function<std::string(int32_t)> &AnswerText) {
  std::vector<std::string> lines;
  switch (QuestionType) {
    // Only a key of exactly "TRUE" prints TRUE; any other key, including an empty one, prints
    // FALSE.
    case db::qtTrueFalse: lines.push_back(Key == "TRUE" ? "TRUE" : "FALSE"); break;
    case db::qtSingleChoice: {
      // The key is the chosen answer's number, so "2" gives "B: " followed by the second answer's
      // text. A key that is not a number from 1 to 26 gives no line.
      std::optional<int32_t> choice = ParseDecimal(Key);
      if (choice && NamesLetter(*choice)) lines.push_back(Letter(*choice) + ": " + AnswerText(*choice));
      break;
    }
    case db::qtSimulation:
      // Every step's text is listed, one line each, from step 1 to NumAnswer.
      for (int32_t step = 1; step <= NumAnswer; ++step) lines.push_back(AnswerText(step));
      break;
    case db::qtMultipleChoice: {
      // The key is a bit mask in which bit 0 stands for choice A. For example, "5" (binary 101)
      // with four answers gives lines for A and C. Bits beyond NumAnswer or 26 are ignored, and a
      // key that is not a number gives no lines.
      std::optional<int32_t> mask = ParseDecimal(Key);
      if (!mask) break;
      const uint32_t bits = static_cast<uint32_t>(*mask);
      for (int32_t choice = 1; choice <= NumAnswer && choice <= 26; ++choice)
        if (bits & (1u << (choice - 1))) lines.push_back(Letter(choice) + ": " + AnswerText(choice));
      break;
    }
    // Other question types get no answer lines.
    default: break;
  }
  return lines;
}

TStudyMaterial::TStudyMaterial(QWidget *parent) : QWidget(parent) {
  setObjectName("StudyMaterial");
  QuickRep1 = new TQuickRep(this);
  QuickRep1->ReportTitle = "Study Material";
  QuickRep1->Orientation = QPageLayout::Portrait;

  QRBand2 = QuickRep1->AddBand("QRBand2", TQRBandType::Title, 207);
  QRLabel1 = new TQRLabel(QRBand2, "QRLabel1", "Brightmoor");
  QRLabel1->Font = {"Times New Roman", 42};
  QRLabel1->AlignToBand = true;
  QRLabel1->SetBounds(0, 43, 0, 65);
  QRLabel2 = BoldCaption(QRBand2, "QRLabel2", "Study Material for:", 122);
  Candidate = new TQRLabel(QRBand2, "Candidate");
  Candidate->SetBounds(154, 122, 0, 17);
  QRSysData1 = new TQRSysData(QRBand2, "QRSysData1", TQRSysDataType::DateTime);
  QRSysData1->Alignment = TQRAlignment::Right;
  QRSysData1->SetBounds(460, 122, 214, 17);
  TestTitle = new TQRLabel(QRBand2, "TestTitle");
  TestTitle->AutoSize = false;
  TestTitle->WordWrap = true;
  TestTitle->SetBounds(26, 146, 647, 49);

  QRBand3 = QuickRep1->AddBand("QRBand3", TQRBandType::Detail, 63);
  QuestionLabel = BoldCaption(QRBand3, "QuestionLabel", "Question:", 11);
  Question = CaptionedMemo(QRBand3, "Question", 35);

  // Each child band is attached to the one before it, so the question, answer, references and
  // closing rule form a chain for each question.
  ChildBand1 = QuickRep1->AddChildBand(QRBand3, "ChildBand1", 63);
  QRLabel3 = BoldCaption(ChildBand1, "QRLabel3", "Correct Answer:", 11);
  Answer = CaptionedMemo(ChildBand1, "Answer", 38);

  ChildBand2 = QuickRep1->AddChildBand(ChildBand1, "ChildBand2", 61);
  QRLabel5 = BoldCaption(ChildBand2, "QRLabel5", "References:", 9);
  References = CaptionedMemo(ChildBand2, "References", 38);

  ChildBand3 = QuickRep1->AddChildBand(ChildBand2, "ChildBand3", 14);
  QRShape1 = new TQRShape(ChildBand3, "QRShape1", TQRShapeType::HorLine);
  QRShape1->SetBounds(16, 2, 679, 10);

  QuickRep1->BeforePrint = [this](bool &PrintReport) { QuickRep1BeforePrint(PrintReport); };
  QuickRep1->NeedData = [this](bool &MoreData) { QuickRep1NeedData(MoreData); };
  // AfterPrint must follow every BeforePrint; otherwise the test is left with no OnQuestion
  // handler.
  QuickRep1->AfterPrint = [this] { QuickRep1AfterPrint(); };
}

TStudyMaterial::~TStudyMaterial() = default;

void TStudyMaterial::Bind(db::TTesting *Testing, db::TUser *User, int32_t UserId,
                          const std::vector<std::unique_ptr<QuestionAnswer>> *Questions) {
  testing_ = Testing;
  user_ = User;
  userId_ = UserId;
  // Questions points to the caller's list, which must stay alive through every run.
  questions_ = Questions;
}

void TStudyMaterial::QuickRep1BeforePrint(bool &) {
  db::UserInfoStruct info;
  info.ID = userId_;
  if (user_) user_->GetUser(info);
  Candidate->Caption = info.FirstName + " " + info.LastName;
  // Resetting Counter here makes every run walk the questions from the start.
  Counter = 0;
  TestTitle->Caption = testing_ ? testing_->OpenInfo.Title : std::string();
  // Stepping through the questions must not draw them on the test screen.
  if (testing_) {
    // The handler is moved out, so the test holds none until QuickRep1AfterPrint moves it back.
    savedOnQuestion_ = std::move(testing_->OnQuestion);
    testing_->OnQuestion = nullptr;
  }
}

void TStudyMaterial::QuickRep1AfterPrint() {
  if (testing_) testing_->OnQuestion = std::move(savedOnQuestion_);
  // Cleared so that no handler is held here between runs.
  savedOnQuestion_ = nullptr;
}

void TStudyMaterial::QuickRep1NeedData(bool &MoreData) {
  // Every early return leaves MoreData false, which ends the data. Without a bound test or
  // question list, no questions print.
  MoreData = false;
  if (!questions_ || !testing_) return;
  // The next question not answered correctly that the test still holds (a
  // number the test lacks would leave the question before it current).
  for (;;) {
    while (Counter < questions_->size() && (*questions_)[Counter]->Correct != 0) ++Counter;
    // Entries whose Correct is not zero are skipped; once the list is exhausted, the data ends.
    if (Counter >= questions_->size()) return;
    // Only a zero result stops the search; any other result skips that entry and tries the next.
    if (testing_->GoToTestQuestion((*questions_)[Counter]->Num) == 0) break;
    ++Counter;
  }
  // QuestionInfo, GetCorrectAnswer and GetAnswerText are read only after GoToTestQuestion returned
  // zero for this entry.
  const db::TestQuestionInfo &q = testing_->QuestionInfo;
  Question->Lines = SplitLines(q.Question);
  Answer->Lines = StudyGuideAnswerLines(q.QuestionType, testing_->GetCorrectAnswer(), q.NumAnswer,
                                        [this](int32_t i) { return testing_->GetAnswerText(i); });
  References->Lines = SplitLines(q.Ref);
  MoreData = true;
  // Moving past the printed entry stops the next call from printing it again.
  ++Counter;
}

}  // namespace kestrel::player
