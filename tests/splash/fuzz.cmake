# splash: the command handler over the recording window, and the picture and
# clip format checks over arbitrary bytes.
plugkit_fuzz_target(splash_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/splash_fuzz.cpp
  LIBS splash_recorder)

# The shared picture and clip check, one target per format.
foreach(format bmp ico wmf emf avi)
  list(FIND "bmp;ico;wmf;emf;avi" ${format} index)
  plugkit_fuzz_target(${format}_check_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_check_fuzz.cpp
    LIBS splash_formats)
  target_compile_definitions(${format}_check_fuzz PRIVATE CHECK_FORMAT=${index})
endforeach()

# The Linux readers' own targets (fuzzing runs on Linux only).
include(${CMAKE_CURRENT_LIST_DIR}/linux/fuzz.cmake)
