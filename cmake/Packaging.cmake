# Install rules and packages.
#
# Linux (`cmake --install`, `cpack -G DEB`): plughost in bin/, the plug-ins in
# lib/plugkit/ (where plughost looks, relative to its own folder), the man
# page, the docs, the licence, the changelog and the examples.
#
# Windows: plughost.exe and the DLLs side by side in one folder. The zip
# holds both builds: `cpack -G ZIP` in a win32 build configured with
# PLUGKIT_WIN64_BUILD_DIR naming a win64 build gives win32/ and win64/ (each
# with plughost.exe and the five DLLs) beside docs/ and examples/.
include(GNUInstallDirs)

if(WIN32)
  set(plugkit_bin_dest .)
  set(plugkit_doc_dest docs)
  set(plugkit_example_dest examples)
  set(plugkit_top_dest .)
else()
  set(plugkit_bin_dest ${CMAKE_INSTALL_BINDIR})
  set(plugkit_doc_dest ${CMAKE_INSTALL_DATADIR}/doc/plugkit)
  set(plugkit_example_dest ${CMAKE_INSTALL_DATADIR}/doc/plugkit/examples)
  set(plugkit_top_dest ${CMAKE_INSTALL_DATADIR}/doc/plugkit)
endif()

install(TARGETS plughost RUNTIME DESTINATION ${plugkit_bin_dest} COMPONENT runtime)
foreach(plugin ${PLUGKIT_PLUGINS})
  if(TARGET ${plugin})
    install(TARGETS ${plugin}
      LIBRARY DESTINATION ${PLUGKIT_PLUGIN_INSTALL_DIR} COMPONENT runtime
      RUNTIME DESTINATION ${PLUGKIT_PLUGIN_INSTALL_DIR} COMPONENT runtime)
  endif()
endforeach()
# Helper programs a plug-in runs from its own folder.
foreach(helper netc-smbcheck)
  if(TARGET ${helper})
    install(TARGETS ${helper} RUNTIME DESTINATION ${PLUGKIT_PLUGIN_INSTALL_DIR} COMPONENT runtime)
  endif()
endforeach()

install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${plugkit_top_dest} COMPONENT doc)
install(DIRECTORY docs/ DESTINATION ${plugkit_doc_dest} COMPONENT doc
  FILES_MATCHING PATTERN "*.md")
install(DIRECTORY examples/ DESTINATION ${plugkit_example_dest} COMPONENT doc
  PATTERN "*.sh" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                             WORLD_READ WORLD_EXECUTE)
if(NOT WIN32)
  install(FILES docs/plughost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT doc)
  install(FILES packaging/copyright DESTINATION ${plugkit_doc_dest} COMPONENT doc)
endif()

set(CPACK_PACKAGE_NAME plugkit)
set(CPACK_PACKAGE_VENDOR "plugkit")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Five small script plug-ins (HTML, MIDI, PC speaker, network drives, splash window) and plughost")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME plugkit-${PROJECT_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(PLUGKIT_WIN64_BUILD_DIR "" CACHE PATH
    "a win64 build folder whose plughost.exe and DLLs the zip carries in win64/")
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};plugkit;runtime;/win32"
    "${CMAKE_BINARY_DIR};plugkit;doc;/")
  if(PLUGKIT_WIN64_BUILD_DIR)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${PLUGKIT_WIN64_BUILD_DIR};plugkit;runtime;/win64")
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "plugkit developers")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The picture libraries splash opens at run time (dpkg-shlibdeps cannot see
  # them), named once with their packages in common/linux/picture_libraries.h.
  file(STRINGS ${CMAKE_SOURCE_DIR}/common/linux/picture_libraries.h picture_libraries
    REGEX "RunTimeLibrary k.*\"};$")
  set(picture_packages "")
  foreach(line IN LISTS picture_libraries)
    string(REGEX REPLACE ".*\"([^\"]+)\"};$" "\\1" package "${line}")
    list(APPEND picture_packages ${package})
  endforeach()
  list(JOIN picture_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  # Loaded only when needed: the embedded MIDI synthesizer and the emulated
  # speaker's sound (FluidSynth, SDL2, the soundfont), network drives
  # (smbnetfs, for mounting without root).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libfluidsynth3, libsdl2-2.0-0, timgm6mb-soundfont, smbnetfs")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"plugkit is a set of five plug-in libraries for hosts that run scripts of
commands: an HTML tag stripper, MIDI notes and songs, PC speaker tones,
network drive connections and a splash window with pictures and clips.
plughost runs scripts of commands against them, or offers a prompt.")
endif()

include(CPack)
