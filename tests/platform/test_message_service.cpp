// The message service: scripted answers and records for tests, and the real
// Qt boxes it shows otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "MessageService.h"
#include "Messages.h"
#include "media/QtTestApp.h"

namespace kestrel {
namespace {

// test::App makes sure a Qt application exists before any box or dialog is built.
class MessageServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
};

// While a ScriptedMessages lives it takes every call: queued answers are used by the questions in
// order, and an OK-only MessageBox takes none, so both answers are used and Unanswered stays 0.
TEST_F(MessageServiceTest, ScriptRecordsEveryCallAndAnswersInOrder) {
  ScriptedMessages script;
  ShowMessage("Registry entry not found for the home directory");
  script.Answer(mrYes);
  script.Answer(IDNO);
  EXPECT_EQ(MessageDlg("Adjust the mode?", mtConfirmation, mbYes | mbNo), mrYes);
  EXPECT_EQ(MessageBox("Exit Error", "OpenProcessToken() Failed", MB_OK), IDOK);  // OK needs no answer
  EXPECT_EQ(MessageBox("Keep it?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(script.Unanswered(), 0);

  const auto &r = script.Records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, MessageRecord::Message);
  // ShowMessage always gets the caption Kestrel, while MessageDlg takes its caption from the
  // dialog type, here Confirmation.
  EXPECT_EQ(r[0].caption, "Kestrel");
  EXPECT_EQ(r[1].kind, MessageRecord::Dialog);
  EXPECT_EQ(r[1].caption, "Confirmation");
  EXPECT_EQ(r[1].type, mtConfirmation);
  EXPECT_EQ(r[1].buttons, static_cast<uint32_t>(mbYes | mbNo));
  EXPECT_EQ(r[1].answer, mrYes);
  // MessageBox takes the text first and the caption second, the reverse of how a reader might
  // guess from the strings.
  EXPECT_EQ(r[2].caption, "OpenProcessToken() Failed");
  EXPECT_EQ(r[2].text, "Exit Error");
  EXPECT_EQ(r[3].answer, IDNO);
  EXPECT_EQ(script.Texts(), (std::vector<std::string>{"Registry entry not found for the home directory",
                                                      "Adjust the mode?", "Exit Error", "Keep it?"}));
}

// With nothing queued, each question gets the result of closing it: No for Yes/No, Cancel wherever
// Cancel is offered, and Ok for OK alone.
TEST_F(MessageServiceTest, UnansweredQuestionsGetTheCloseResultAndAreCounted) {
  struct Case {
    TMsgDlgButtons buttons;
    TModalResult expected;
  };
  ScriptedMessages script;
  for (const Case &c : {Case{mbYes | mbNo, mrNo}, Case{mbOK | mbCancel, mrCancel}, Case{mbOK, mrOk},
                        Case{mbYes | mbNo | mbCancel, mrCancel}}) {
    EXPECT_EQ(MessageDlg("?", mtWarning, c.buttons), c.expected);
  }
  EXPECT_EQ(MessageBox("?", "c", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox("?", "c", MB_YESNO), IDNO);
  // Six: the four dialogs, including the OK-only one, and both boxes are counted.
  EXPECT_EQ(script.Unanswered(), 6);
}

TEST_F(MessageServiceTest, ScriptEndsByRestoringTheHandlerBeforeIt) {
  std::vector<std::string> seen;
  // The handler set before this test is kept and put back at the end, so later tests see the same
  // service.
  MessageHandler before = SetMessageHandler([&seen](const std::string &text) { seen.push_back(text); });
  {
    // Each script puts back the handler current when it was made, so after the inner one ends the
    // outer one takes the calls again, and after both end "after" goes to the lambda.
    ScriptedMessages outer;
    {
      ScriptedMessages inner;
      ShowMessage("inner");
      EXPECT_EQ(inner.Texts(), std::vector<std::string>{"inner"});
    }
    ShowMessage("outer");
    EXPECT_EQ(outer.Texts(), std::vector<std::string>{"outer"});
  }
  ShowMessage("after");
  EXPECT_EQ(seen, std::vector<std::string>{"after"});
  SetMessageHandler(std::move(before));
}

// A picture dialog in the player's manner: the button keeps the choice in a
// field, and the caller reads it after the modal show.
class ChoiceDialog : public QDialog {
 public:
  ChoiceDialog() {
    // The object name and title are what a scripted record keeps as its text and caption.
    setObjectName("ExitForm");
    setWindowTitle("Exit?");
    auto *yes = new QPushButton("Yes", this);
    yes->setObjectName("btnYes");
    QObject::connect(yes, &QPushButton::clicked, this, [this] {
      Confirmed = true;
      accept();
    });
  }
  bool Confirmed = false;
};

TEST_F(MessageServiceTest, ScriptedModalDialogsRunTheirOwnButtons) {
  ScriptedMessages script;
  // Actions are queued one per ShowModal, in order, and each one runs while its dialog is visible.
  script.Act([](QDialog &dialog) {
    EXPECT_TRUE(dialog.isVisible());
    dialog.findChild<QPushButton *>("btnYes")->click();
  });
  script.Act([](QDialog &) {});  // leaves the dialog open
  ChoiceDialog first;
  EXPECT_EQ(ShowModal(first), QDialog::Accepted);
  EXPECT_TRUE(first.Confirmed);
  ChoiceDialog second;
  EXPECT_EQ(ShowModal(second), QDialog::Rejected);
  EXPECT_FALSE(second.Confirmed);
  ChoiceDialog third;  // no action queued
  EXPECT_EQ(ShowModal(third), QDialog::Rejected);
  // Two: the action that left its dialog open and the show with no action queued; both shows ended
  // Rejected.
  EXPECT_EQ(script.Unanswered(), 2);
  ASSERT_EQ(script.Records().size(), 3u);
  EXPECT_EQ(script.Records()[0].kind, MessageRecord::Modal);
  EXPECT_EQ(script.Records()[0].text, "ExitForm");
  EXPECT_EQ(script.Records()[0].caption, "Exit?");
  EXPECT_EQ(script.Records()[0].answer, QDialog::Accepted);
}

// Finds the message box on screen once it is up and hands it to `act`.
void WhenBoxShows(std::function<void(QMessageBox &)> act) {
  // The zero-delay timer fires only once the modal box's own event loop is running, so the box is
  // the active modal widget by then.
  QTimer::singleShot(0, [act = std::move(act)] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr) {
      ADD_FAILURE() << "no message box";
      // When no box is up yet, it records the failure and looks again later with an action that
      // does nothing.
      WhenBoxShows([](QMessageBox &) {});
      return;
    }
    act(*box);
  });
}

TEST_F(MessageServiceTest, RealBoxesShowTheTextAndReturnTheButton) {
  // From here on, real Qt message boxes are shown instead of scripted answers.
  InstallMessageService();
  QString title, text;
  WhenBoxShows([&](QMessageBox &box) {
    title = box.windowTitle();
    text = box.text();
    box.button(QMessageBox::Yes)->click();
  });
  // The text is passed in single-byte form, with é and curly quotes as \xE9, \x93 and \x94; the
  // box must show them as the Unicode characters expected below.
  EXPECT_EQ(MessageDlg("Caf\xE9 \x93open\x94?", mtConfirmation, mbYes | mbNo), mrYes);
  EXPECT_EQ(title, QStringLiteral("Confirmation"));
  EXPECT_EQ(text, QString::fromUtf8("Caf\u00e9 \u201copen\u201d?"));

  WhenBoxShows([](QMessageBox &box) { box.reject(); });  // closed without a button
  // A Yes/No question closed without pressing a button gives No.
  EXPECT_EQ(MessageDlg("Really?", mtWarning, mbYes | mbNo), mrNo);

  WhenBoxShows([&](QMessageBox &box) {
    title = box.windowTitle();
    text = box.text();
    box.button(QMessageBox::Ok)->click();
  });
  ShowMessage("Error on Video Mode");
  EXPECT_EQ(title, QStringLiteral("Kestrel"));
  EXPECT_EQ(text, QStringLiteral("Error on Video Mode"));

  WhenBoxShows([&](QMessageBox &box) {
    title = box.windowTitle();
    box.button(QMessageBox::No)->click();
  });
  // The caption argument becomes the box's window title.
  EXPECT_EQ(MessageBox("Go on?", "Installer", MB_YESNO), IDNO);
  EXPECT_EQ(title, QStringLiteral("Installer"));
  SetMessageHandler(nullptr);
}

}  // namespace
}  // namespace kestrel
