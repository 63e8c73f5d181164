# The splash clip reader of the Linux window (portable code, no toolkit).
plugkit_fuzz_target(avi_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/avi_fuzz.cpp LIBS splash_clips)

# The Linux picture loaders behind the check (offscreen, no display).
plugkit_fuzz_target(picture_loader_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_loader_fuzz.cpp
  LIBS splash_media_sources)
