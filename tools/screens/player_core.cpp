// Shots of the player's start-up, chrome and dialogs.
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include "Screens.h"
#include "controls/VclControls.h"
#include "dialogs/bookmark.h"
#include "dialogs/uBadLogin.h"
#include "dialogs/uExibitForm.h"
#include "dialogs/uExit.h"
#include "dialogs/uHelpForm.h"
#include "dialogs/uInfoForm.h"
#include "dialogs/uInitDialog.h"
#include "dialogs/uMessagePopup.h"
#include "dialogs/uMoviesDone.h"
#include "dialogs/uabout.h"
#include "dialogs/uhintform.h"
#include "screens/uLantern.h"
#include "skins/uAboutSkin.h"
#include "skins/uSelectSkin.h"

using namespace kestrel::player;

KESTREL_SHOT(core_init_picture) {
  // A local instance that is destroyed when the shot returns, so it does not stay on screen for
  // later shots.
  TInitDialog picture;
  picture.show();
  shot.Grab(&picture);
}

KESTREL_SHOT(core_main_window) {
  // The first screen's background, as its enter step shows it.
  Form1->ShowScreenBackground(Form1->Screen);
  shot.Grab(Form1);
}

KESTREL_SHOT(core_dialog_exit) { shot.GrabDialog(ExitForm); }
KESTREL_SHOT(core_dialog_badlogin) { shot.GrabDialog(BadLogin); }
KESTREL_SHOT(core_dialog_message) {
  // The text is set before the popup is shown, so the grab includes it.
  MessagePopup->Label1->setText("Password and Verify Password do not match.");
  shot.GrabDialog(MessagePopup);
}
KESTREL_SHOT(core_dialog_about) { shot.GrabDialog(AboutForm); }
KESTREL_SHOT(core_dialog_moviesdone) { shot.GrabDialog(MoviesDone); }
KESTREL_SHOT(core_dialog_bookmark) { shot.GrabDialog(BookmarkTest); }
KESTREL_SHOT(core_dialog_feedback) {
  // One PNG per feedback picture, with the suffix "right" or "wrong". A picture the skin lacks is
  // skipped and is not counted as a failure.
  for (auto [picture, suffix] : {std::pair{Form1->RightPicture.get(), "right"}, std::pair{Form1->WrongPicture.get(), "wrong"}}) {
    if (!picture) continue;
    InfoForm->GIFImage1->LoadFromStream(*picture);
    // The form takes the size of the loaded picture, or a fixed fallback size when nothing loaded.
    InfoForm->setFixedSize(InfoForm->GIFImage1->pixmap().isNull() ? QSize(219, 51) : InfoForm->GIFImage1->pixmap().size());
    shot.GrabDialog(InfoForm, suffix);
  }
}
KESTREL_SHOT(core_dialog_exhibit) {
  // The path follows the GraphicDir and SkinDir values that main writes into the registry, so the
  // emblem comes from the chosen skin.
  ExibitForm->GIFImage1->SetFileName(Form1->GraphicDir + Form1->SkinDir + "emblem.gif");
  shot.GrabDialog(ExibitForm);
}
KESTREL_SHOT(core_window_hint) {
  HintForm->SetText("Look at the toolbar: the command you need sits next to the Save button.");
  shot.GrabDialog(HintForm);
}
KESTREL_SHOT(core_window_references) {
  RefForm->SetText("Chapter 3, Working with files\nChapter 5, Sharing your work");
  shot.GrabDialog(RefForm);
}
KESTREL_SHOT(core_skin_chooser) { shot.GrabDialog(SelectSkinForm); }
KESTREL_SHOT(core_about_skin) { shot.GrabDialog(AboutSkin); }
