// Message boxes and modal dialogs, through one place that tests can script.
//
// The programs call kestrel::ShowMessage (Messages.h: a plain message with an
// OK button, captioned with the program's title) and MessageDlg, MessageBox
// and ShowModal below. ShowMessage reaches this service once
// InstallMessageService has run, so code without windows of its own shows its
// messages the same way. Real use shows Qt message boxes; a ScriptedMessages
// object, while it lives, shows nothing: it records every text and caption
// and answers from a queue the test fills.
#pragma once

#include <QDialog>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Messages.h"

namespace kestrel {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of MessageDlg, combined with |.
enum TMsgDlgButtons : uint32_t {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
};
constexpr TMsgDlgButtons operator|(TMsgDlgButtons a, TMsgDlgButtons b) {
  return static_cast<TMsgDlgButtons>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

// Modal results, as the class library numbers them.
using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

// MessageBox flags and results, as the Windows API numbers them.
constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_OKCANCEL = 0x01;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;
constexpr int32_t IDYES = 6;
constexpr int32_t IDNO = 7;

// A message of `type` with `buttons`; returns the button chosen (mrYes,
// mrNo, mrOk, mrCancel). A box closed without a button gives mrCancel when it
// has Cancel, else mrNo when it has No, else mrOk.
TModalResult MessageDlg(const std::string &text, TMsgDlgType type, TMsgDlgButtons buttons);

// A message box with its own caption; `flags` picks the buttons (MB_OK,
// MB_OKCANCEL, MB_YESNO) and the icon. Returns IDOK, IDCANCEL, IDYES or IDNO.
int32_t MessageBox(const std::string &text, const std::string &caption, uint32_t flags);

// Runs `dialog` modally and returns its result code.
int ShowModal(QDialog &dialog);

// Routes kestrel::ShowMessage to this service (the programs call it once at
// start-up).
void InstallMessageService();

// One message or dialog as the service saw it.
struct MessageRecord {
  enum Kind { Message, Dialog, Box, Modal };
  Kind kind = Message;
  std::string text;     // the message; for Modal the dialog's object name
  std::string caption;  // the window caption
  TMsgDlgType type = mtCustom;
  uint32_t buttons = 0;  // TMsgDlgButtons for Dialog, the flags for Box
  int32_t answer = 0;    // what the call returned
};

// While it lives, every message and dialog is scripted: nothing is shown,
// each call is recorded, and questions (a box with more than an OK button)
// take their answers from the queue.
// A question with no queued answer is recorded as unanswered and gets the
// "closed without a button" result. Modal dialogs really run (so their own
// buttons and result fields work), and each takes the next queued action,
// which is called once the dialog is up; one that leaves the dialog open has
// it rejected and counts as unanswered.
class ScriptedMessages {
 public:
  ScriptedMessages();
  ~ScriptedMessages();
  ScriptedMessages(const ScriptedMessages &) = delete;
  ScriptedMessages &operator=(const ScriptedMessages &) = delete;

  // The answer to the next MessageDlg or MessageBox: an mr... value for
  // MessageDlg, an ID... value for MessageBox.
  void Answer(int32_t answer) { answers_.push_back(answer); }
  // What the next modal dialog does, e.g. click one of its buttons.
  void Act(std::function<void(QDialog &)> action) { actions_.push_back(std::move(action)); }

  // Called with each record as it is made (a program without a person at
  // the keyboard prints them).
  void OnRecord(std::function<void(const MessageRecord &)> observer) { observer_ = std::move(observer); }

  const std::vector<MessageRecord> &Records() const { return records_; }
  // The texts of all records, in order.
  std::vector<std::string> Texts() const;
  int Unanswered() const { return unanswered_; }

 private:
  friend struct MessageScriptAccess;
  std::deque<int32_t> answers_;
  std::deque<std::function<void(QDialog &)>> actions_;
  std::vector<MessageRecord> records_;
  std::function<void(const MessageRecord &)> observer_;
  int unanswered_ = 0;
  ScriptedMessages *previous_ = nullptr;
  MessageHandler previousHandler_;
};

}  // namespace kestrel
