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
