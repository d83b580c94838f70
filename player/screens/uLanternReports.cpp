// The report buttons of the score report and the administrator list: each
// preview runs its report afresh on the state as it is now.
#include "reports/Report.h"
#include "reports/uNewCertificate.h"
#include "reports/uStudentLog.h"
#include "reports/uStudyMaterial.h"
#include "screens/uLantern.h"

namespace kestrel::player {

void TForm1::PreviewStudyGuide() {
  if (!StudyMaterial) return;
  StudyMaterial->Bind(Testing.get(), User.get(), UserId, &QuestionList);
  StudyMaterial->QuickRep1->Preview();
}

void TForm1::PreviewCertificate() {
  if (!Certificate) return;
  Certificate->Bind(Testing.get(), User.get(), UserId);
  Certificate->SetSkinFolder(GraphicDir + SkinDir);
  Certificate->QuickRep1->Preview();
}

void TForm1::PreviewStudentLog(const std::vector<StudentLogRow> &Rows) {
  if (!StudentLog) return;
  StudentLog->SetRows(Rows);
  StudentLog->QuickRep1->Preview();
}

}  // namespace kestrel::player
