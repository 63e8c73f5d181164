# plugkit_add_conformance_tests(NAME [NO_FUZZ])
#
# CTest tests for a plug-in built with plugkit_add_plugin(NAME ...), named
# NAME.conformance.*:
#   exports  the four exports and nothing else; on Windows by ordinal 1 to 4,
#            undecorated, imports from system DLLs only, and on 32 bits a
#            plain `ret` in each (the C calling convention)
#   calls    the test host calls every entry point with blocks that have no
#            NUL, full blocks, and every command word of the plug-in's
#            description with empty, blank, oversized and numeric fields:
#            each call comes back (no crash, no exception across the C
#            interface) with a status the description lists and StatProc
#            repeats; nothing may be kept before Init. Natively on Linux; the
#            Windows build runs it under Wine
#   cdecl    32-bit Windows: a C caller's host under Wine checks that every
#            call leaves the stack and the callee-saved registers as they were
#   asan     Linux: the calls again, with the plug-in and its frame built
#            with AddressSanitizer and UndefinedBehaviorSanitizer (a read
#            past a block is a failure)
#   fuzz     Linux: a short libFuzzer run of arbitrary blocks through the
#            exports, with clang (a build of its own when the project's
#            compiler is another); NO_FUZZ leaves it out, for a plug-in
#            whose project fuzzes it otherwise
# A test that cannot run here (no Wine, no 32-bit Wine, no clang) reports
# itself skipped with the reason.
include_guard(GLOBAL)

set(PLUGKIT_CONFORMANCE_DIR ${PLUGKIT_KIT_DIR}/conformance)
set(PLUGKIT_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# _plugkit_runner(VAR): in VAR, what runs a test program of this build: on
# Windows the kit's Wine runner for this width, natively nothing.
function(_plugkit_runner var)
  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(${var} sh ${PLUGKIT_CONFORMANCE_DIR}/wine-run.sh win32 PARENT_SCOPE)
    else()
      set(${var} sh ${PLUGKIT_CONFORMANCE_DIR}/wine-run.sh win64 PARENT_SCOPE)
    endif()
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

# plugkit_add_host_test(TEST PLUGIN NAME SOURCES file...)
#
# A test program of the plug-in's own, written with the test host
# (<plugkit/test_host.h>): built from SOURCES and run with the path of the
# built library as its one argument (under Wine in a Windows build), as the
# CTest test TEST. Exit 0 passes, 77 skips.
function(plugkit_add_host_test test)
  cmake_parse_arguments(H "" "PLUGIN" "SOURCES" ${ARGN})
  string(MAKE_C_IDENTIFIER ${test} program)
  add_executable(${program} ${H_SOURCES})
  target_link_libraries(${program} PRIVATE plugkit_headers ${CMAKE_DL_LIBS})
  if(WIN32)
    target_link_options(${program} PRIVATE -static)
  endif()
  _plugkit_runner(run)
  add_test(NAME ${test} COMMAND ${run} $<TARGET_FILE:${program}> $<TARGET_FILE:${H_PLUGIN}>)
  set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
  if(WIN32)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK wine
      ENVIRONMENT "PLUGKIT_KIT_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  endif()
endfunction()

# The test host's programs, made once per build.
function(_plugkit_conformance_programs)
  if(TARGET plugkit_conformance)
    return()
  endif()
  add_executable(plugkit_conformance ${PLUGKIT_CONFORMANCE_DIR}/conformance.cpp)
  target_link_libraries(plugkit_conformance PRIVATE plugkit_headers ${CMAKE_DL_LIBS})
  if(WIN32)
    target_link_options(plugkit_conformance PRIVATE -static)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      # The C caller's host (plain C, compiled here as C++ would need casts).
      add_executable(plugkit_cdecl_host ${PLUGKIT_CONFORMANCE_DIR}/cdecl_host.c)
      get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
      if(NOT "C" IN_LIST languages)
        # A project of C++ only: the host is plain C that C++ compiles too.
        set_source_files_properties(${PLUGKIT_CONFORMANCE_DIR}/cdecl_host.c PROPERTIES LANGUAGE CXX)
      endif()
      target_link_options(plugkit_cdecl_host PRIVATE -static)
    endif()
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_executable(plugkit_conformance_asan ${PLUGKIT_CONFORMANCE_DIR}/conformance.cpp)
    target_link_libraries(plugkit_conformance_asan PRIVATE plugkit_headers ${CMAKE_DL_LIBS})
    target_compile_options(plugkit_conformance_asan PRIVATE ${PLUGKIT_SANITIZE})
    target_link_options(plugkit_conformance_asan PRIVATE ${PLUGKIT_SANITIZE})
    # The frame under the sanitizers, for the plug-ins' sanitizer builds.
    foreach(variant "" _eh)
      add_library(plugkit_frame_asan${variant} STATIC EXCLUDE_FROM_ALL)
      target_link_libraries(plugkit_frame_asan${variant} PUBLIC plugkit_headers PRIVATE plugkit_frame_sources)
      target_compile_options(plugkit_frame_asan${variant} PRIVATE ${PLUGKIT_SANITIZE})
      set_target_properties(plugkit_frame_asan${variant} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endforeach()
    target_compile_options(plugkit_frame_asan PRIVATE -fno-exceptions -fno-rtti)
  endif()
endfunction()

function(plugkit_add_conformance_tests name)
  cmake_parse_arguments(C "NO_FUZZ" "" "" ${ARGN})
  if(NOT TARGET ${name})
    message(FATAL_ERROR "plugkit_add_conformance_tests(${name}): no plug-in ${name} (plugkit_add_plugin first)")
  endif()
  _plugkit_conformance_programs()
  set(t ${name}.conformance)
  set(check ${PLUGKIT_CONFORMANCE_DIR}/check-dlls.sh)
  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(arch win32)
    else()
      set(arch win64)
    endif()
    _plugkit_runner(wine)
    add_test(NAME ${t}.exports COMMAND sh ${check} ${arch} $<TARGET_FILE:${name}>)
    add_test(NAME ${t}.calls COMMAND ${wine} $<TARGET_FILE:plugkit_conformance> $<TARGET_FILE:${name}>)
    set(tests ${t}.exports ${t}.calls)
    if(arch STREQUAL "win32")
      add_test(NAME ${t}.cdecl COMMAND ${wine} $<TARGET_FILE:plugkit_cdecl_host> $<TARGET_FILE:${name}>)
      list(APPEND tests ${t}.cdecl)
    endif()
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK wine
      ENVIRONMENT "PLUGKIT_KIT_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
  else()
    add_test(NAME ${t}.exports COMMAND sh ${check} elf $<TARGET_FILE:${name}>)
    add_test(NAME ${t}.calls COMMAND plugkit_conformance $<TARGET_FILE:${name}>)
    set(tests ${t}.exports ${t}.calls)
    if(TARGET plugkit_conformance_asan)
      # The plug-in again from the same sources, with the sanitizers.
      get_target_property(sources ${name} PLUGKIT_SOURCES)
      get_target_property(links ${name} PLUGKIT_LINK)
      get_target_property(exceptions ${name} PLUGKIT_EXCEPTIONS)
      set(eh "")
      if(exceptions)
        set(eh EXCEPTIONS)
      endif()
      _plugkit_plugin_library(${name}_asan ${name}_asan ${eh} SOURCES ${sources} LINK ${links}
        FRAME plugkit_frame_asan)
      target_compile_options(${name}_asan PRIVATE ${PLUGKIT_SANITIZE})
      target_link_options(${name}_asan PRIVATE ${PLUGKIT_SANITIZE})
      # The sanitizers' run-time comes with the test host, not the library.
      # Its own folder: beside the plug-ins a host would take it for one more.
      set_target_properties(${name}_asan PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/conformance-asan)
      get_target_property(options ${name}_asan LINK_OPTIONS)
      list(REMOVE_ITEM options -Wl,--no-undefined)
      set_target_properties(${name}_asan PROPERTIES LINK_OPTIONS "${options}")
      add_test(NAME ${t}.asan COMMAND plugkit_conformance_asan $<TARGET_FILE:${name}_asan>)
      set_tests_properties(${t}.asan PROPERTIES ENVIRONMENT
        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
      list(APPEND tests ${t}.asan)
    endif()
    # libFuzzer: in this build when it is made with clang, else in a clang
    # build of this project of its own.
    if(C_NO_FUZZ)
      set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77 LABELS conformance)
      return()
    endif()
    add_test(NAME ${t}.fuzz COMMAND sh ${PLUGKIT_CONFORMANCE_DIR}/fuzz-run.sh ${name}
      ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_GENERATOR} ${CMAKE_CXX_COMPILER_ID}
      "${plugkit_DIR}")
    list(APPEND tests ${t}.fuzz)
    set_tests_properties(${t}.fuzz PROPERTIES TIMEOUT 900)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      get_target_property(sources ${name} PLUGKIT_SOURCES)
      get_target_property(links ${name} PLUGKIT_LINK)
      add_executable(${name}_fuzz EXCLUDE_FROM_ALL ${PLUGKIT_CONFORMANCE_DIR}/fuzz_target.cpp ${sources})
      target_link_libraries(${name}_fuzz PRIVATE plugkit_frame_sources ${links})
      target_include_directories(${name}_fuzz PRIVATE ${PLUGKIT_CONFORMANCE_DIR})
      target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined
        -fno-sanitize-recover=all -fno-omit-frame-pointer)
      target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    endif()
  endif()
  set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77 LABELS conformance)
endfunction()
