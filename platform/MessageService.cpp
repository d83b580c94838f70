/*
 * Shows the programs' messages and modal dialogs with Qt or, while a ScriptedMessages object
 * lives, records them and answers them from its queues without showing a box. MessageScriptAccess
 * reaches into the script's lists and holds the pointer to the current script, which the
 * ScriptedMessages constructor sets and its destructor restores. MessageDlg and MessageBox map
 * their button sets onto QMessageBox standard buttons and work out the value a box gives when it
 * is closed without a button. Under a script, ShowModal runs the next queued action on the dialog
 * from inside its event loop and rejects the dialog if it is still visible afterwards.
 */
#include "MessageService.h"

#include <QApplication>
#include <QIcon>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "Codec.h"

namespace kestrel {

// The live script, if any; scripts nest, the newest wins.
struct MessageScriptAccess {
  // A single function-local slot; nullptr means real boxes are shown.
  static ScriptedMessages *&Current() {
    static ScriptedMessages *current = nullptr;
    return current;
  }

  static void Record(ScriptedMessages &script, MessageRecord record) {
    script.records_.push_back(std::move(record));
    // The observer gets the stored record after it is added, so records_ already includes it.
    if (script.observer_) script.observer_(script.records_.back());
  }

  // The queued answer, or `fallback` (counted as unanswered) when none.
  static int32_t NextAnswer(ScriptedMessages &script, int32_t fallback) {
    if (script.answers_.empty()) {
      ++script.unanswered_;
      return fallback;
    }
    const int32_t answer = script.answers_.front();
    script.answers_.pop_front();
    return answer;
  }

  // The action is taken from the queue before exec. The zero-delay timer fires once the dialog's
  // own loop runs, and it is tied to the dialog, so it never fires for a dialog that is gone. A
  // dialog the action left open is rejected and counted as unanswered, so a scripted run never
  // waits for a user.
  static int RunModal(ScriptedMessages &script, QDialog &dialog) {
    std::function<void(QDialog &)> action;
    if (!script.actions_.empty()) {
      action = std::move(script.actions_.front());
      script.actions_.pop_front();
    }
    QTimer::singleShot(0, &dialog, [&script, &dialog, action = std::move(action)] {
      if (action) action(dialog);
      if (dialog.isVisible()) {
        ++script.unanswered_;
        dialog.reject();
      }
    });
    MessageRecord record;
    record.kind = MessageRecord::Modal;
    // A dialog has no message text, so its objectName stands in the record as the text.
    record.text = dialog.objectName().toStdString();
    record.caption = ToAnsi(dialog.windowTitle());
    // The record is added only after exec returns. A dialog opened by the action is therefore
    // recorded before the dialog that contains it.
    const int result = dialog.exec();
    record.answer = result;
    Record(script, std::move(record));
    return result;
  }
};

namespace {

ScriptedMessages *Script() { return MessageScriptAccess::Current(); }

QString ProgramTitle() { return QGuiApplication::applicationDisplayName(); }

QString TypeCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QStringLiteral("Warning");
    case mtError:
      return QStringLiteral("Error");
    case mtInformation:
      return QStringLiteral("Information");
    case mtConfirmation:
      return QStringLiteral("Confirmation");
    case mtCustom:
      break;
  }
  // mtCustom, or any other value, takes the program's title as its caption.
  return ProgramTitle();
}

QMessageBox::Icon TypeIcon(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QMessageBox::Warning;
    case mtError:
      return QMessageBox::Critical;
    case mtInformation:
      return QMessageBox::Information;
    case mtConfirmation:
      return QMessageBox::Question;
    case mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

// What a box gives when it is closed without a button.
TModalResult DlgFallback(TMsgDlgButtons buttons) {
  // Cancel wins over No, and No over OK: mbYes|mbNo gives mrNo and mbOK|mbCancel gives mrCancel.
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  return mrOk;
}

int32_t BoxFallback(uint32_t flags) {
  // The low four bits pick the button set; any set not listed falls back to OK.
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

// Shows a real box; `choices` pairs each button with the value it returns.
int32_t RunBox(QMessageBox::Icon icon, const QString &caption, const std::string &text,
               const std::vector<std::pair<QMessageBox::StandardButton, int32_t>> &choices,
               int32_t fallback) {
  // The box starts with no buttons, and only the given choices are added to it.
  QMessageBox box(icon, caption, FromAnsi(text), QMessageBox::NoButton, QApplication::activeWindow());
  // Plain buttons, as in every other dialog of the programs (some desktop
  // themes would give a message box's buttons pictures of their own).
  for (const auto &choice : choices) box.addButton(choice.first)->setIcon(QIcon());
  box.exec();
  QAbstractButton *clicked = box.clickedButton();
  for (const auto &choice : choices) {
    // A box closed without one of these buttons gives the fallback.
    if (clicked != nullptr && clicked == box.button(choice.first)) return choice.second;
  }
  return fallback;
}

void ServiceShowMessage(const std::string &text) {
  // Under a script the message is only recorded, with OK as its answer.
  if (ScriptedMessages *script = Script()) {
    MessageRecord record;
    record.kind = MessageRecord::Message;
    record.text = text;
    record.caption = ToAnsi(ProgramTitle());
    record.buttons = mbOK;
    record.answer = mrOk;
    MessageScriptAccess::Record(*script, std::move(record));
    return;
  }
  RunBox(QMessageBox::NoIcon, ProgramTitle(), text, {{QMessageBox::Ok, mrOk}}, mrOk);
}

}  // namespace

TModalResult MessageDlg(const std::string &text, TMsgDlgType type, TMsgDlgButtons buttons) {
  const TModalResult fallback = DlgFallback(buttons);
  if (ScriptedMessages *script = Script()) {
    MessageRecord record;
    record.kind = MessageRecord::Dialog;
    record.text = text;
    record.caption = ToAnsi(TypeCaption(type));
    record.type = type;
    record.buttons = buttons;
    record.answer = MessageScriptAccess::NextAnswer(*script, fallback);
    const TModalResult answer = record.answer;
    MessageScriptAccess::Record(*script, std::move(record));
    return answer;
  }
  std::vector<std::pair<QMessageBox::StandardButton, int32_t>> choices;
  // Buttons are added in the order Yes, No, OK, Cancel; a set with none of these gets a single OK.
  if (buttons & mbYes) choices.emplace_back(QMessageBox::Yes, mrYes);
  if (buttons & mbNo) choices.emplace_back(QMessageBox::No, mrNo);
  if (buttons & mbOK) choices.emplace_back(QMessageBox::Ok, mrOk);
  if (buttons & mbCancel) choices.emplace_back(QMessageBox::Cancel, mrCancel);
  if (choices.empty()) choices.emplace_back(QMessageBox::Ok, mrOk);
  return RunBox(TypeIcon(type), TypeCaption(type), text, choices, fallback);
}

int32_t MessageBox(const std::string &text, const std::string &caption, uint32_t flags) {
  const int32_t fallback = BoxFallback(flags);
  if (ScriptedMessages *script = Script()) {
    MessageRecord record;
    record.kind = MessageRecord::Box;
    record.text = text;
    record.caption = caption;
    record.buttons = flags;
    // A box with only OK takes nothing from the answer queue, so queued answers go only to boxes
    // that offer a choice.
    record.answer = (flags & 0x0F) == MB_OK ? IDOK : MessageScriptAccess::NextAnswer(*script, fallback);
    const int32_t answer = record.answer;
    MessageScriptAccess::Record(*script, std::move(record));
    return answer;
  }
  std::vector<std::pair<QMessageBox::StandardButton, int32_t>> choices;
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    default:
      choices = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // The icon bits are matched separately from the button bits; unknown values show no icon.
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      icon = QMessageBox::Critical;
      break;
    case MB_ICONQUESTION:
      icon = QMessageBox::Question;
      break;
    case MB_ICONWARNING:
      icon = QMessageBox::Warning;
      break;
    case MB_ICONINFORMATION:
      icon = QMessageBox::Information;
      break;
    default:
      break;
  }
  // MessageBox captions arrive as text and are converted here, while MessageDlg's captions are
  // already QStrings.
  return RunBox(icon, FromAnsi(caption), text, choices, fallback);
}

int ShowModal(QDialog &dialog) {
  if (ScriptedMessages *script = Script()) return MessageScriptAccess::RunModal(*script, dialog);
  return dialog.exec();
}

void InstallMessageService() { SetMessageHandler(&ServiceShowMessage); }

ScriptedMessages::ScriptedMessages()
    : previous_(MessageScriptAccess::Current()), previousHandler_(SetMessageHandler(&ServiceShowMessage)) {
  MessageScriptAccess::Current() = this;
}

ScriptedMessages::~ScriptedMessages() {
  MessageScriptAccess::Current() = previous_;
  SetMessageHandler(std::move(previousHandler_));
}

std::vector<std::string> ScriptedMessages::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(records_.size());
  // Texts are returned in record order, one for each recorded message, box or dialog.
  for (const MessageRecord &record : records_) texts.push_back(record.text);
  return texts;
}

}  // namespace kestrel
