# A course's movie index (tree and table) and its glossary.
add_library(kestrel_db_index STATIC uTIndex.cpp IndexTable.cpp uTGlossary.cpp uGlossaryTable.cpp)
target_link_libraries(kestrel_db_index PUBLIC kestrel_dbbase)
