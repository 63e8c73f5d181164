# plugkit_audio: WAV/raw reading, pitch and level checks for the tests of the
# plug-ins that make sound, and audio_heard (heard.cpp), which tells whether a
# raw recording holds a song (the package test's examples). Include this file
# from a tests/<part>/CMakeLists.txt; the targets are defined once, by
# whichever part comes first.
if(NOT TARGET plugkit_audio)
  add_library(plugkit_audio STATIC ${CMAKE_SOURCE_DIR}/tests/audio/audio.cpp)
  target_include_directories(plugkit_audio PUBLIC ${CMAKE_SOURCE_DIR}/tests/audio)
  plugkit_unit_test(audio_test SOURCES ${CMAKE_SOURCE_DIR}/tests/audio/audio_test.cpp
    LIBS plugkit_audio)
  add_executable(audio_heard ${CMAKE_SOURCE_DIR}/tests/audio/heard.cpp)
  target_link_libraries(audio_heard PRIVATE plugkit_audio)
endif()
