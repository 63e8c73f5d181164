# add_plugin(NAME [EXCEPTIONS] LINK target...)
#
# Builds one deliverable: a shared library called NAME.so / NAME.dll (no
# "lib" prefix) from the plug-in's targets (NAME_core, NAME_backends, ...:
# interface libraries that carry their sources, include folders and
# libraries), linked with its own copy of the frame and exporting exactly the
# four entry points. Plug-ins that never throw are built without exceptions,
# which keeps the Windows DLLs free of the unwinder; EXCEPTIONS builds the
# plug-in and its frame with them, and the frame then catches every exception
# at the exports.
#
# Tests, fuzz targets and benchmarks link the same targets (with the frame
# build they need), so each source file is named once, in its plug-in's
# CMakeLists.txt.
set(PLUGKIT_FRAME_DIR ${CMAKE_CURRENT_LIST_DIR}/../plugframe)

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

function(add_plugin name)
  cmake_parse_arguments(P "EXCEPTIONS" "" "LINK" ${ARGN})
  add_library(${name} SHARED)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    INTERPROCEDURAL_OPTIMIZATION ${PLUGKIT_IPO})
  if(P_EXCEPTIONS)
    target_link_libraries(${name} PRIVATE plugframe_eh ${P_LINK})
  else()
    target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
    target_link_libraries(${name} PRIVATE plugframe ${P_LINK})
  endif()
  if(WIN32)
    # Size: sections per function for --gc-sections (not per datum: MinGW
    # would then store zero-filled data in the file instead of .bss). A
    # plug-in without exceptions also goes without unwind tables and without
    # the MinGW start-up code: our own small entry point runs instead
    # (plugframe/win32/dll_entry.cpp). With exceptions the start-up code
    # stays, since it registers the unwind tables.
    # The plug-in's description (plugframe/description.h) is data nothing
    # refers to: named here so that --gc-sections keeps it (on ELF its
    # `retain` does). A plug-in without one does not link.
    target_sources(${name} PRIVATE ${PLUGKIT_FRAME_DIR}/exports.def)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(description _plugkit_description)
    else()
      set(description plugkit_description)
    endif()
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -s
      -Wl,--gc-sections -Wl,--require-defined=${description})
    target_compile_options(${name} PRIVATE -ffunction-sections)
    if(NOT P_EXCEPTIONS)
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(entry _DllMainCRTStartup@12)
      else()
        set(entry DllMainCRTStartup)
      endif()
      target_sources(${name} PRIVATE ${PLUGKIT_FRAME_DIR}/win32/dll_entry.cpp)
      target_link_options(${name} PRIVATE -nostartfiles -Wl,-e,${entry}
        -Wl,--disable-runtime-pseudo-reloc)
      target_compile_options(${name} PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
    endif()
  else()
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${PLUGKIT_FRAME_DIR}/exports.map -Wl,--no-undefined)
  endif()
endfunction()

# plugkit_sources(TARGET [INCLUDES dir...] [SOURCES file...] [LINK target...])
#
# Declares an interface library that hands its sources, include folders and
# libraries to whatever links it; each consumer compiles the sources with its
# own options (plug-in, tests, sanitizers, fuzzing instrumentation).
function(plugkit_sources name)
  cmake_parse_arguments(S "" "" "INCLUDES;SOURCES;LINK" ${ARGN})
  add_library(${name} INTERFACE)
  if(S_SOURCES)
    target_sources(${name} INTERFACE ${S_SOURCES})
  endif()
  if(S_INCLUDES)
    target_include_directories(${name} INTERFACE ${S_INCLUDES})
  endif()
  if(S_LINK)
    target_link_libraries(${name} INTERFACE ${S_LINK})
  endif()
endfunction()

# plugkit_doctor(PLUGIN [INCLUDES dir...] [SOURCES file...] [LINK target...])
#
# Declares PLUGIN_doctor: the plug-in's answers to plughost's doctor and
# hints (common/plugin_doctor.h, the object plugkit_doctor_PLUGIN), made of
# the same probe and open functions the plug-in's chooser calls. plughost is
# built with it (host/CMakeLists.txt, plughost_add_plugins).
# A library of its own, so that each plug-in's sources see only their own
# include folders (several have a backends.h).
function(plugkit_doctor plugin)
  plugkit_sources(${plugin}_doctor_sources ${ARGN})
  add_library(${plugin}_doctor STATIC)
  target_link_libraries(${plugin}_doctor PRIVATE ${plugin}_doctor_sources)
  target_include_directories(${plugin}_doctor PRIVATE ${CMAKE_SOURCE_DIR}/common)
  set_property(GLOBAL APPEND PROPERTY PLUGKIT_DOCTORS ${plugin})
endfunction()
