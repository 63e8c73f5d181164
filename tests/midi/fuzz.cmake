# midi: the command handler, the notation and the recording output.
plugkit_fuzz_target(midi_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/midi/plugin.cpp ${CMAKE_SOURCE_DIR}/midi/commands.cpp
  ${CMAKE_SOURCE_DIR}/midi/notes/notation.cpp ${CMAKE_SOURCE_DIR}/midi/output_recorder.cpp
  ${CMAKE_SOURCE_DIR}/midi/notes/linux/timing.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/midi ${CMAKE_SOURCE_DIR}/midi/notes ${CMAKE_CURRENT_SOURCE_DIR})
