# netc: any blocks through the exports, with the recording backend; and the
# remote name reader of the Linux backend on any text.
plugkit_fuzz_target(netc_fuzz SOURCES netc_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/netc/netc.cpp
  ${CMAKE_SOURCE_DIR}/netc/netc_recorder.cpp
  ${CMAKE_SOURCE_DIR}/netc/remote_name.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/netc)

# The texts netc's Linux backend writes for other programs, read back.
if(NOT WIN32)
  plugkit_fuzz_target(netc_config_fuzz SOURCES netc_config_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/netc/netc.cpp
    ${CMAKE_SOURCE_DIR}/netc/netc_recorder.cpp
    ${CMAKE_SOURCE_DIR}/netc/remote_name.cpp
    ${CMAKE_SOURCE_DIR}/netc/linux/check_request.cpp
    ${CMAKE_SOURCE_DIR}/netc/linux/config_text.cpp
    ${CMAKE_SOURCE_DIR}/netc/linux/credentials.cpp
    LIBS plughost_core
    INCLUDES ${CMAKE_SOURCE_DIR}/netc ${CMAKE_SOURCE_DIR}/netc/linux)
endif()
