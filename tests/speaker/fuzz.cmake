# speaker: any sequence of blocks through the exports, on the recording port
# layer and a virtual clock (nothing sleeps, no port or device is touched).
plugkit_fuzz_target(speaker_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/speaker_fuzz.cpp
  LIBS speaker_recorder)
