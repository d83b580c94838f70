// The skin loader: applies a skin's scheme.ini and pictures to the main
// window and the secondary windows, finding each control by its object name.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::player {

// The background picture of each screen, as the current skin names it (file
// names inside the skin folder), and the test report popup's.
struct TSkinBackgrounds {
  std::string MoviePage = "pagebk.gif";
  std::string Login = "Blankbk.gif";
  std::string Registration = "Blankbk.gif";
  std::string NoUsers = "Blankbk.gif";
  std::string Challenge = "Challbk.gif";
  std::string CourseSelection = "Blankbk.gif";
  std::string TestType = "Blankbk.gif";
  std::string TestScreen = "TestPla.gif";
  std::string ItemReview = "ItemReview.gif";
  std::string ExamAnalysis = "Reportbkg.gif";
  std::string Genesis = "Genbk.gif";
  std::string Bookmark = "Blankbk.gif";
  std::string ReportPopup = "RptPopBkg.gif";
  std::string Admin = "Adminbk.gif";

  // The name for screen `screen` (13 by whether the user table is empty);
  // empty for a number without a background.
  std::string ForScreen(uint8_t screen, bool usersEmpty) const;
};
extern TSkinBackgrounds SkinBackgrounds;

// Applies the skin described by SkinRoot + Skin + "scheme.ini"; its pictures
// are taken from the same folder. The skin is read and every picture it
// needs is checked before anything changes: when a glyph picture, the right
// or wrong feedback picture or the chapter bar's coordinates cannot be used,
// nothing is applied, `Error` says why and the result is false. GIF pictures
// that are missing leave their control as it was.
bool LoadSkin(const std::string &SkinRoot, const std::string &Skin, std::string *Error = nullptr);

// A file of the skin (a path in the settings' form) read whole into Bytes;
// false when it cannot be read.
bool ReadSkinFile(const std::string &File, std::string &Bytes);

// "x,y,width,height" as four decimal integers; false for any other text.
bool ParseCoords(const std::string &Text, int32_t &X, int32_t &Y, int32_t &Width, int32_t &Height);

}  // namespace kestrel::player
