// TChallenges: the floating challenge list, one row per challenge with its
// done mark, docked beside the main window. Created once at start-up and
// reached through the global reference Challenges.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;

namespace kestrel::player {

class QuestionAnswer;
class TSpecialListBox;

class TChallenges : public QWidget {
  Q_OBJECT
 public:
  explicit TChallenges(QWidget *parent = nullptr);

  // Appends a row: the challenge's title, its record (not owned) and its
  // kind (0 not done, 1 done).
  void AddChallenge(const std::string &Text, QuestionAnswer *Record, int32_t Kind);
  // The record of row Index; null for a row the list does not have.
  QuestionAnswer *GetChallenge(int32_t Index) const;
  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  void Clear();

  // Docks the window at the main window's Left + 386, Top + 30.
  void FormShow();
  void Reposition();
  // A row chosen: hides the list and shows the selected challenge.
  void ListBox1Click();
  // A right click on a row flips its done mark (and its character of the
  // viewed marks); heading rows are left alone.
  void ListBox1MouseUp(Qt::MouseButton Button, const QPoint &Position);

  QWidget *Panel1 = nullptr;
  QLabel *lblTitle = nullptr;
  TSpecialListBox *ListBox1 = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  std::vector<QuestionAnswer *> records_;
};

extern TChallenges *Challenges;

}  // namespace kestrel::player
