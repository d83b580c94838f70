# The printed reports: the banded report layer with its preview window, and
# the report buttons of the main window.
if(KESTREL_GUI)
  target_sources(kestrel_player PRIVATE Report.cpp ReportPreview.cpp ReportText.cpp uLanternReports.cpp
    EffectControls.cpp)
endif()
