# splash: the shared picture and clip check, one target per format; the
# Linux picture loaders behind it (offscreen, no display).
foreach(format bmp ico wmf emf avi)
  list(FIND "bmp;ico;wmf;emf;avi" ${format} index)
  plugkit_fuzz_target(${format}_check_fuzz SOURCES picture_check_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/splash/picture_formats.cpp INCLUDES ${CMAKE_SOURCE_DIR}/splash)
  target_compile_definitions(${format}_check_fuzz PRIVATE CHECK_FORMAT=${index})
endforeach()

find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(FUZZ_PICTURES IMPORTED_TARGET librsvg-2.0 gdk-pixbuf-2.0 cairo)
  find_path(FUZZ_WMF_INCLUDE libwmf/api.h)
  find_library(FUZZ_WMFLITE wmflite)
  find_path(FUZZ_EMF2SVG_INCLUDE emf2svg.h)
  find_library(FUZZ_EMF2SVG emf2svg)
  if(FUZZ_PICTURES_FOUND AND FUZZ_WMF_INCLUDE AND FUZZ_WMFLITE AND FUZZ_EMF2SVG_INCLUDE
     AND FUZZ_EMF2SVG)
    set(linux_dir ${CMAKE_SOURCE_DIR}/splash/linux)
    plugkit_fuzz_target(picture_loader_fuzz SOURCES picture_loader_fuzz.cpp
      ${linux_dir}/picture_cairo.cpp ${linux_dir}/metafile_cairo.cpp ${linux_dir}/file_bytes.cpp
      ${CMAKE_SOURCE_DIR}/splash/picture_formats.cpp
      LIBS PkgConfig::FUZZ_PICTURES ${FUZZ_WMFLITE} ${FUZZ_EMF2SVG} m
      INCLUDES ${linux_dir} ${CMAKE_SOURCE_DIR}/splash ${FUZZ_WMF_INCLUDE} ${FUZZ_EMF2SVG_INCLUDE})
  endif()
endif()

# plughost's script parser and interpreter (the sources of plughost_core, built
# with the fuzzer's instrumentation).
set(host_dir ${CMAKE_SOURCE_DIR}/host)
plugkit_fuzz_target(script_fuzz SOURCES script_fuzz.cpp ${host_dir}/script.cpp
  ${host_dir}/tokenizer.cpp ${host_dir}/search.cpp ${host_dir}/diagnose.cpp
  ${host_dir}/plugin_help.cpp ${host_dir}/meanings.cpp ${host_dir}/library_linux.cpp
  LIBS ${CMAKE_DL_LIBS} INCLUDES ${host_dir})
target_compile_definitions(script_fuzz PRIVATE PLUGKIT_PLUGIN_SUBDIR="../lib/plugkit")
