# The splash clip reader of the Linux window (portable code, no toolkit).
plugkit_fuzz_target(avi_fuzz SOURCES avi_fuzz.cpp ${CMAKE_SOURCE_DIR}/splash/linux/avi_clip.cpp
  ${CMAKE_SOURCE_DIR}/splash/linux/file_bytes.cpp ${CMAKE_SOURCE_DIR}/splash/picture_formats.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/splash/linux ${CMAKE_SOURCE_DIR}/splash)
