# The core windows' shared pieces: the picture-dialog pattern and the
# subfolder lister of the skin chooser.
if(KESTREL_GUI)
  target_sources(kestrel_player PRIVATE PictureDialog.cpp uDriveSearch.cpp)
endif()
