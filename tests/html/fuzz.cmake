# html: any blocks through the exports.
plugkit_fuzz_target(html_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/html_fuzz.cpp LIBS html_core)
