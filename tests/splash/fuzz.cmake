# splash: the command handler over the recording window, and the picture and
# clip format checks over arbitrary bytes.
plugkit_fuzz_target(splash_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/splash_fuzz.cpp
  LIBS splash_recorder)
