# midi: the command handler, the notation and the recording output.
plugkit_fuzz_target(midi_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi_fuzz.cpp LIBS midi_recorder)
