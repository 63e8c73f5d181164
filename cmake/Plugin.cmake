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
