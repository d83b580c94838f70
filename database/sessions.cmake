# The sessions table with its answers block, and the assignments table.
add_library(kestrel_db_sessions STATIC
  uTTestSession.cpp TSessionTable.cpp AnswersBlock.cpp
  uTAssignment.cpp TAssignmentTable.cpp MemoryFunctions.cpp)
target_link_libraries(kestrel_db_sessions PUBLIC kestrel_dbbase PRIVATE kestrel_fileio)
