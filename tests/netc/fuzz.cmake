# netc: any blocks through the exports, with the recording backend; and the
# remote name reader of the Linux backend on any text.
plugkit_fuzz_target(netc_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/netc_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/netc/commands.cpp
  ${CMAKE_SOURCE_DIR}/netc/drives_recorder.cpp
  ${CMAKE_SOURCE_DIR}/netc/linux/remote_name.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/netc ${CMAKE_SOURCE_DIR}/netc/linux ${CMAKE_CURRENT_SOURCE_DIR})
