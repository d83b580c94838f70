# The practice tests: catalogue, parent tests, questions and answer choices.
add_library(kestrel_db_testing STATIC uTTesting.cpp tables.cpp GraphicDataBlock.cpp)
target_link_libraries(kestrel_db_testing PUBLIC kestrel_dbbase PRIVATE kestrel_fileio)
