# The plug-in kit's functions: the ones plugkit's own plug-ins are built with,
# and the ones a plug-in of anyone's gets through find_package(plugkit CONFIG).
#
#   plugkit_add_plugin(NAME [SOURCES file...] [LINK target...] [EXCEPTIONS])
#   plugkit_add_conformance_tests(NAME)
#
# Whoever includes this file first sets where the kit's files are:
#   PLUGKIT_INCLUDE_DIRS   folders to compile plug-in code with (the frame's
#                          headers as <plugkit/plugframe.h> and "plugframe.h")
#   PLUGKIT_FRAME_DIR      the frame's sources, exports.def and exports.map
#   PLUGKIT_KIT_DIR        the kit's own folder: cmake/, conformance/
# plugkitConfig.cmake sets them from where it lies (an installed kit, an
# unpacked package, the kit folder of the Windows zip); plugkit's own top
# CMakeLists.txt sets them to the source tree.
include_guard(GLOBAL)

foreach(var PLUGKIT_INCLUDE_DIRS PLUGKIT_FRAME_DIR PLUGKIT_KIT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "plugkit.cmake: ${var} is not set (use find_package(plugkit CONFIG))")
  endif()
endforeach()

# Linux release builds link each plug-in and its frame with link-time
# optimisation, so that the frame's small field and text operations are
# inlined into the command handlers (a command's dispatch is a few dozen
# nanoseconds, and a call costs a good part of it). The Windows DLLs are
# built for size and keep their plain link.
set(PLUGKIT_IPO OFF)
if(NOT WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Release")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT PLUGKIT_IPO LANGUAGES CXX)
endif()

# ---- the frame ------------------------------------------------------------------
# plugkit_headers: the frame's headers, for every target that compiles
# plug-in code. plugkit_frame_sources: the frame's one source, for whatever
# builds it with options of its own (tests, sanitizers, fuzzing). The frame
# itself is built twice: without exceptions for plug-ins that never raise
# one, with them (plugkit_frame_eh) for plug-ins whose libraries may.
add_library(plugkit_headers INTERFACE)
target_include_directories(plugkit_headers INTERFACE ${PLUGKIT_INCLUDE_DIRS})
target_compile_features(plugkit_headers INTERFACE cxx_std_20)
add_library(plugkit_frame_sources INTERFACE)
target_sources(plugkit_frame_sources INTERFACE ${PLUGKIT_FRAME_DIR}/plugframe.cpp)
target_link_libraries(plugkit_frame_sources INTERFACE plugkit_headers)

# Built only where a plug-in or a test links them.
add_library(plugkit_frame STATIC EXCLUDE_FROM_ALL)
target_link_libraries(plugkit_frame PUBLIC plugkit_headers PRIVATE plugkit_frame_sources)
target_compile_options(plugkit_frame PRIVATE -fno-exceptions -fno-rtti)
add_library(plugkit_frame_eh STATIC EXCLUDE_FROM_ALL)
target_link_libraries(plugkit_frame_eh PUBLIC plugkit_headers PRIVATE plugkit_frame_sources)
set_target_properties(plugkit_frame plugkit_frame_eh PROPERTIES INTERPROCEDURAL_OPTIMIZATION ${PLUGKIT_IPO}
  POSITION_INDEPENDENT_CODE ON)
if(WIN32)
  target_compile_options(plugkit_frame PRIVATE -ffunction-sections
    -fno-asynchronous-unwind-tables -fno-unwind-tables)
  target_compile_options(plugkit_frame_eh PRIVATE -ffunction-sections)
endif()

# ---- plugkit_add_plugin -----------------------------------------------------------
# plugkit_add_plugin(NAME [SOURCES file...] [LINK target...] [EXCEPTIONS])
#
# Builds one plug-in: a shared library called NAME.so / NAME.dll (no "lib"
# prefix) from SOURCES and from what the LINK targets carry (interface
# libraries with sources, include folders and libraries, or any library),
# linked with its own copy of the frame, carrying its description
# (PLUG_DESCRIPTION, required) and exporting exactly the four entry points: by ordinal through exports.def on Windows (StatProc 1, FuncProc 2,
# CommandProc 3, Init 4, undecorated, C calling convention), through
# exports.map elsewhere. Plug-ins that never throw are built without
# exceptions, which keeps the Windows DLLs free of the unwinder; EXCEPTIONS
# builds the plug-in and its frame with them, and the frame then catches
# every exception at the exports. The Windows DLLs link the C++ run-time
# statically and are built for size: they import system DLLs only.
function(plugkit_add_plugin name)
  cmake_parse_arguments(P "EXCEPTIONS" "" "SOURCES;LINK" ${ARGN})
  _plugkit_plugin_library(${name} ${name} ${ARGN})
  # What the conformance tests rebuild (under ASan, for libFuzzer) from the
  # same sources.
  set_target_properties(${name} PROPERTIES PLUGKIT_SOURCES "${P_SOURCES}" PLUGKIT_LINK "${P_LINK}"
    PLUGKIT_EXCEPTIONS "${P_EXCEPTIONS}")
endfunction()

# The library itself: target TARGET with output name NAME, linked with the
# frame FRAME (or FRAME_eh with EXCEPTIONS; default plugkit_frame).
function(_plugkit_plugin_library target name)
  cmake_parse_arguments(P "EXCEPTIONS" "FRAME" "SOURCES;LINK" ${ARGN})
  if(NOT P_FRAME)
    set(P_FRAME plugkit_frame)
  endif()
  add_library(${target} SHARED ${P_SOURCES})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    INTERPROCEDURAL_OPTIMIZATION ${PLUGKIT_IPO})
  if(P_EXCEPTIONS)
    target_link_libraries(${target} PRIVATE ${P_FRAME}_eh ${P_LINK})
  else()
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    target_link_libraries(${target} PRIVATE ${P_FRAME} ${P_LINK})
  endif()
  if(WIN32)
    # Size: sections per function for --gc-sections (not per datum: MinGW
    # would then store zero-filled data in the file instead of .bss). A
    # plug-in without exceptions also goes without unwind tables and without
    # the MinGW start-up code: the frame's small entry point runs instead
    # (win32/dll_entry.cpp). With exceptions the start-up code stays, since
    # it registers the unwind tables.
    # The plug-in's description (description.h) is data nothing refers to:
    # named here so that --gc-sections keeps it (on ELF its `retain` does).
    # A plug-in without one does not link.
    target_sources(${target} PRIVATE ${PLUGKIT_FRAME_DIR}/exports.def)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(description _plugkit_description)
    else()
      set(description plugkit_description)
    endif()
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s
      -Wl,--gc-sections -Wl,--require-defined=${description})
    target_compile_options(${target} PRIVATE -ffunction-sections)
    if(NOT P_EXCEPTIONS)
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(entry _DllMainCRTStartup@12)
      else()
        set(entry DllMainCRTStartup)
      endif()
      target_sources(${target} PRIVATE ${PLUGKIT_FRAME_DIR}/win32/dll_entry.cpp)
      target_include_directories(${target} PRIVATE ${PLUGKIT_FRAME_DIR})
      target_link_options(${target} PRIVATE -nostartfiles -Wl,-e,${entry}
        -Wl,--disable-runtime-pseudo-reloc)
      target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
    endif()
  else()
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PLUGKIT_FRAME_DIR}/exports.map -Wl,--no-undefined)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/conformance.cmake)
