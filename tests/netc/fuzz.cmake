# netc: any blocks through the exports, with the recording backend; and the
# remote name reader of the Linux backend on any text.
plugkit_fuzz_target(netc_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/netc_fuzz.cpp
  LIBS netc_recorder netc_names)

# The texts netc's Linux backend writes for other programs, read back.
plugkit_fuzz_target(netc_config_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/netc_config_fuzz.cpp
  LIBS netc_recorder netc_names plughost_core)
