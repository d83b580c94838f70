// How the test screens reach the small windows that other units own (the
// feedback picture, the keep-the-test question, the hint, references,
// exhibit and steps windows, the message window). Each call uses the
// window's own operation; a window that does not offer it yet gets the
// nearest plain behaviour, so the test screens work whichever version of
// the window is built in.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include <string>

#include "Codec.h"
#include "MessageService.h"
#include "VclControls.h"
#include "bookmark.h"
#include "uExibitForm.h"
#include "uHelpForm.h"
#include "uInfoForm.h"
#include "uMessagePopup.h"
#include "uSteps.h"
#include "uhintform.h"

namespace kestrel::player::testdialogs {

// The right or wrong feedback picture, modal, until clicked or 2 s passed.
template <class Form = TInfoForm>
void ShowFeedback(Form *form, const std::string &picture) {
  if (!form) return;
  if constexpr (requires { form->ShowImage(picture); }) {
    form->ShowImage(picture);
  } else {
    QTimer::singleShot(2000, form, [form] { form->accept(); });
    ShowModal(*form);
  }
}

// Asks whether the unfinished test is kept for later.
template <class Form = TBookmarkTest>
bool AskKeepTest(Form *form) {
  if (!form) return false;
  const int result = ShowModal(*form);
  if constexpr (requires { form->SaveBookmark; }) {
    (void)result;
    return form->SaveBookmark != 0;
  } else {
    return result == QDialog::Accepted;
  }
}

// Puts Text into the memo Name of a window and scrolls it back to the top.
inline void SetMemo(QWidget *form, const char *name, const std::string &text) {
  if (!form) return;
  if (auto *plain = form->findChild<QPlainTextEdit *>(name)) {
    plain->setPlainText(FromAnsi(text));
    plain->verticalScrollBar()->setValue(0);
  } else if (auto *rich = form->findChild<QTextEdit *>(name)) {
    rich->setPlainText(FromAnsi(text));
    rich->verticalScrollBar()->setValue(0);
  }
}

// The exhibit window's picture file.
inline void SetExhibitPicture(QWidget *form, const std::string &file) {
  if (!form) return;
  if (auto *picture = form->findChild<TGIFImage *>("GIFImage1")) picture->SetFileName(file);
}

// The steps list of a simulation question.
template <class Form = TSteps>
void ClearSteps(Form *form) {
  if constexpr (requires { form->Clear(); }) {
    if (form) form->Clear();
  }
}
template <class Form = TSteps>
void AddStep(Form *form, const std::string &head, const std::string &text) {
  if constexpr (requires { form->AddStep(head, text); }) {
    if (form) form->AddStep(head, text);
  }
}

// A message in the player's message window.
inline void PopupMessage(const std::string &text) {
  QLabel *label = MessagePopup ? MessagePopup->findChild<QLabel *>("Label1") : nullptr;
  if (!label) {
    ShowMessage(text);
    return;
  }
  label->setText(FromAnsi(text));
  ShowModal(*MessagePopup);
}

}  // namespace kestrel::player::testdialogs
