# The users and courses screens' own controls: the special list box.
if(KESTREL_GUI)
  target_sources(kestrel_player PRIVATE uSpecialListBox.cpp)
endif()
