# plughost's script parser and interpreter (plughost_core's sources, built
# with the fuzzer's instrumentation).
set(host_dir ${CMAKE_SOURCE_DIR}/host)
plugkit_fuzz_target(script_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_fuzz.cpp
  ${host_dir}/script.cpp ${host_dir}/tokenizer.cpp ${host_dir}/search.cpp ${host_dir}/diagnose.cpp
  ${host_dir}/plugin_help.cpp ${host_dir}/meanings.cpp ${host_dir}/linux/library.cpp
  LIBS plugframe_headers ${CMAKE_DL_LIBS})
target_include_directories(script_fuzz PRIVATE ${host_dir} ${CMAKE_SOURCE_DIR})
target_compile_definitions(script_fuzz PRIVATE PLUGKIT_PLUGIN_SUBDIR="../${PLUGKIT_PLUGIN_INSTALL_DIR}")
