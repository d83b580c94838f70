# The player program Lantern: its windows and screens in kestrel_player (so
# tests and tools can build the windows without the program's main), and the
# program itself. Other fragments of this folder add their sources to
# kestrel_player with target_sources.
if(KESTREL_GUI)
  add_library(kestrel_player STATIC
    Lantern.cpp VclControls.cpp bookmark.cpp uAboutSkin.cpp uBadLogin.cpp uBuffering.cpp
    uChallengeIncorrect.cpp uChallenges.cpp uDebugwindow.cpp uExibitForm.cpp uExit.cpp
    uGlossary.cpp uGlossaryScreen.cpp uHelpForm.cpp uInfoForm.cpp uInitDialog.cpp
    uLantern.cpp uLanternChallenges.cpp uLanternCourses.cpp uLanternMovies.cpp
    uLanternResults.cpp uLanternScreens.cpp uLanternTest.cpp uLanternUsers.cpp uLoadSkins.cpp
    uMessagePopup.cpp uMoviesDone.cpp uNewCertificate.cpp uPleaseWait.cpp uReportPopup.cpp
    uSelectSkin.cpp uSteps.cpp uStreamSelect.cpp uStudentLog.cpp uStudyMaterial.cpp
    uTAnswer.cpp uTestQuestion.cpp uabout.cpp udirectory.cpp uhintform.cpp)
  target_include_directories(kestrel_player PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kestrel_player PUBLIC
    kestrel_controls kestrel_gui kestrel_settings kestrel_paths kestrel_codec
    kestrel_db_users kestrel_db_sessions kestrel_db_index kestrel_db_testing
    Qt6::Widgets Qt6::PrintSupport)

  add_executable(Lantern main.cpp)
  target_link_libraries(Lantern PRIVATE kestrel_player)
  # The engine library is loaded at run time from the program's folder.
  add_dependencies(Lantern c4dstand)
endif()
