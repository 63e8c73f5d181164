# plughost's script parser and interpreter (plughost_sources, built with the
# fuzzer's instrumentation).
plugkit_fuzz_target(script_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_fuzz.cpp
  LIBS plughost_sources)
