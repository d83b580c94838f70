// TStudyMaterial: the study guide, every question of the test just taken
// that was not answered correctly, with its correct answer and references.
// Created once at start-up and reached through the global reference
// StudyMaterial; each preview runs the report afresh.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ListEvents.h"

namespace kestrel::db {
class TTesting;
class TUser;
}  // namespace kestrel::db

namespace kestrel::player {

class QuestionAnswer;
class TQuickRep;
class TQRBand;
class TQRLabel;
class TQRMemo;
class TQRShape;
class TQRSysData;

// The "Correct Answer:" lines of a question: by QuestionType with the
// trimmed answer key Key: true/false "TRUE" or "FALSE"; single choice the
// letter of choice Key, ": " and its text; simulation the NumAnswer steps;
// multiple choice one line per set bit among the first NumAnswer bits of
// Key. A key that names no letter (not a number, or a choice outside 1 to
// 26) gives no line for it.
std::vector<std::string> StudyGuideAnswerLines(int32_t QuestionType, const std::string &Key, int32_t NumAnswer,
                                               const std::function<std::string(int32_t)> &AnswerText);

class TStudyMaterial : public QWidget {
  Q_OBJECT
 public:
  explicit TStudyMaterial(QWidget *parent = nullptr);
  ~TStudyMaterial() override;

  // What the report reads: the open test, the users table with the learner's
  // id, and the question list in presentation order. Not owned.
  void Bind(db::TTesting *Testing, db::TUser *User, int32_t UserId,
            const std::vector<std::unique_ptr<QuestionAnswer>> *Questions);

  void QuickRep1BeforePrint(bool &PrintReport);
  void QuickRep1NeedData(bool &MoreData);
  void QuickRep1AfterPrint();

  TQuickRep *QuickRep1 = nullptr;
  TQRBand *QRBand2 = nullptr;  // title
  TQRLabel *QRLabel1 = nullptr, *QRLabel2 = nullptr, *Candidate = nullptr, *TestTitle = nullptr;
  TQRSysData *QRSysData1 = nullptr;
  TQRBand *QRBand3 = nullptr;  // detail
  TQRLabel *QuestionLabel = nullptr;
  TQRMemo *Question = nullptr;
  TQRBand *ChildBand1 = nullptr;
  TQRLabel *QRLabel3 = nullptr;
  TQRMemo *Answer = nullptr;
  TQRBand *ChildBand2 = nullptr;
  TQRLabel *QRLabel5 = nullptr;
  TQRMemo *References = nullptr;
  TQRBand *ChildBand3 = nullptr;
  TQRShape *QRShape1 = nullptr;

 private:
  db::TTesting *testing_ = nullptr;
  db::TUser *user_ = nullptr;
  int32_t userId_ = 0;
  const std::vector<std::unique_ptr<QuestionAnswer>> *questions_ = nullptr;
  // The test's question event while a run has it unbound.
  db::TQuestionEvent savedOnQuestion_;
};

extern TStudyMaterial *StudyMaterial;

}  // namespace kestrel::player
