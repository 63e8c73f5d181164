# Install rules and packages.
#
# Linux (`cmake --install`, `cpack -G DEB`): plughost in bin/, the plug-ins in
# lib/plugkit/ (where plughost looks, relative to its own folder), the man
# page, the docs, the licence, the changelog and the examples.
#
# The Debian packages are split the way the libraries they pull in are:
#   plugkit         plughost, html, midi, speaker, the docs and their examples
#                   (the synthesizer, SDL and a soundfont as Recommends)
#   plugkit-splash  splash.so and its example with media: GTK 3, and the
#                   picture libraries it opens at run time, as Depends
#   plugkit-netc    netc.so, netc-smbcheck (libsmbclient) and its example;
#                   the mount helpers as Recommends
# Each install rule names its component: `runtime` and `doc` make the plugkit
# package, `splash` and `netc` their own.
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

# The component of each plug-in (and of its example): on Linux splash and
# netc have packages of their own; the Windows zip carries everything.
foreach(plugin ${PLUGKIT_PLUGINS})
  set(plugkit_component_${plugin} runtime)
  set(plugkit_example_component_${plugin} doc)
endforeach()
if(NOT WIN32)
  foreach(plugin splash netc)
    set(plugkit_component_${plugin} ${plugin})
    set(plugkit_example_component_${plugin} ${plugin})
  endforeach()
endif()

install(TARGETS plughost RUNTIME DESTINATION ${plugkit_bin_dest} COMPONENT runtime)
foreach(plugin ${PLUGKIT_PLUGINS})
  if(TARGET ${plugin})
    install(TARGETS ${plugin}
      LIBRARY DESTINATION ${PLUGKIT_PLUGIN_INSTALL_DIR} COMPONENT ${plugkit_component_${plugin}}
      RUNTIME DESTINATION ${PLUGKIT_PLUGIN_INSTALL_DIR} COMPONENT ${plugkit_component_${plugin}})
  endif()
endforeach()
# Helper programs a plug-in runs from its own folder.
if(TARGET netc-smbcheck)
  install(TARGETS netc-smbcheck RUNTIME DESTINATION ${PLUGKIT_PLUGIN_INSTALL_DIR}
    COMPONENT ${plugkit_component_netc})
endif()

install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${plugkit_top_dest} COMPONENT doc)
install(DIRECTORY docs/ DESTINATION ${plugkit_doc_dest} COMPONENT doc
  FILES_MATCHING PATTERN "*.md")
# The examples: each plug-in's script goes with its plug-in (on Linux the
# splash example brings the pictures and the clip it shows).
# render.phs writes its songs through the file backends, which only the Linux
# plug-ins have: the Windows zip leaves it out.
set(plugkit_linux_only_examples "")
if(WIN32)
  set(plugkit_linux_only_examples PATTERN "render.phs" EXCLUDE)
endif()
install(DIRECTORY examples/ DESTINATION ${plugkit_example_dest} COMPONENT doc
  PATTERN "splash.phs" EXCLUDE PATTERN "netc.phs" EXCLUDE PATTERN "media" EXCLUDE
  ${plugkit_linux_only_examples})
install(FILES examples/splash.phs DESTINATION ${plugkit_example_dest}
  COMPONENT ${plugkit_example_component_splash})
install(DIRECTORY examples/media DESTINATION ${plugkit_example_dest}
  COMPONENT ${plugkit_example_component_splash})
install(FILES examples/netc.phs DESTINATION ${plugkit_example_dest}
  COMPONENT ${plugkit_example_component_netc})
if(NOT WIN32)
  install(FILES docs/plughost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT doc)
  # Every Debian package carries the copyright file in its own doc folder.
  install(FILES packaging/copyright DESTINATION ${plugkit_doc_dest} COMPONENT doc)
  foreach(component splash netc)
    install(FILES packaging/copyright
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plugkit-${component} COMPONENT ${component})
  endforeach()
endif()

# The plug-in kit (component dev: the plugkit-dev package; in the Windows
# zip the folder kit/): under share/plugkit/ the frame's headers
# (include/plugkit/: no system folder ever joins a cross build's include
# path), the frame's sources, the CMake package with its toolchain files, the
# conformance tests' files and the template; and plugkit-new-plugin. The CMake package finds everything from where it
# lies, so the folder can be moved as a whole.
if(WIN32)
  set(plugkit_kit_dest kit)
else()
  set(plugkit_kit_dest .)
endif()
install(DIRECTORY plugframe/ DESTINATION ${plugkit_kit_dest}/share/plugkit/include/plugkit COMPONENT dev
  FILES_MATCHING PATTERN "*.h" PATTERN "divide64.h" EXCLUDE PATTERN "win32" EXCLUDE)
install(DIRECTORY plugframe/ DESTINATION ${plugkit_kit_dest}/share/plugkit/frame COMPONENT dev
  FILES_MATCHING PATTERN "*.cpp" PATTERN "*.def" PATTERN "*.map" PATTERN "divide64.h")
install(DIRECTORY kit/cmake kit/conformance kit/template DESTINATION ${plugkit_kit_dest}/share/plugkit
  COMPONENT dev USE_SOURCE_PERMISSIONS)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/plugkitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/plugkitConfigVersion.cmake
  DESTINATION ${plugkit_kit_dest}/share/plugkit/cmake COMPONENT dev)
install(PROGRAMS kit/plugkit-new-plugin DESTINATION ${plugkit_kit_dest}/bin COMPONENT dev)
if(NOT WIN32)
  install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plugkit-dev COMPONENT dev)
  install(FILES docs/kit.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plugkit-dev COMPONENT dev)
endif()

set(CPACK_PACKAGE_NAME plugkit)
set(CPACK_PACKAGE_VENDOR "plugkit")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Five small script plug-ins (HTML, MIDI, PC speaker, network drives, splash window) and plughost")
  set(CPACK_PACKAGE_FILE_NAME plugkit-${PROJECT_VERSION}-windows)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(PLUGKIT_WIN64_BUILD_DIR "" CACHE PATH
    "a win64 build folder whose plughost.exe and DLLs the zip carries in win64/")
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};plugkit;runtime;/win32"
    "${CMAKE_BINARY_DIR};plugkit;doc;/"
    "${CMAKE_BINARY_DIR};plugkit;dev;/")
  if(PLUGKIT_WIN64_BUILD_DIR)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${PLUGKIT_WIN64_BUILD_DIR};plugkit;runtime;/win64")
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL runtime doc splash netc dev)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENT_RUNTIME_GROUP plugkit)
  set(CPACK_COMPONENT_DOC_GROUP plugkit)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "plugkit developers")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Each package's synopsis is the first line of its own description below.
  # No CPACK_PACKAGE_DESCRIPTION_SUMMARY here: CPack would put that one line
  # in front of every package's description, as the synopsis of all three.
  # dpkg-shlibdeps sees the libraries a program or plug-in links; those a
  # plug-in opens at run time (dlopen) are named here, each where its
  # plug-in is:
  #   midi     libfluidsynth.so.3, libSDL2-2.0.so.0 (midi/linux/synth.cpp);
  #            libasound.so.2 is linked (common/linux/alsa_quiet.h opens it
  #            again, as speaker does)
  #   speaker  libSDL2-2.0.so.0, libasound.so.2 (speaker/linux/emulated_sound.cpp)
  #   splash   libwmflite-0.2.so.7, libemf2svg.so.1, librsvg-2.so.2
  #            (splash/linux/metafile_cairo.cpp), each named once with its
  #            package in common/linux/picture_libraries.h, read below
  #   netc     no library; it runs netc-smbcheck (linked with libsmbclient),
  #            and smbnetfs with fusermount, or mount.cifs as root
  # The sound libraries only serve the synthesizer and the emulated speaker,
  # so they are Recommends; splash cannot read a WMF or EMF without its
  # three, so they are Depends.
  set(plugkit_exact "plugkit (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PLUGKIT_PACKAGE_NAME plugkit)
  set(CPACK_DEBIAN_PLUGKIT_PACKAGE_RECOMMENDS
    "libfluidsynth3, libsdl2-2.0-0, timgm6mb-soundfont | fluid-soundfont-gm")
  set(CPACK_DEBIAN_PLUGKIT_PACKAGE_SUGGESTS "plugkit-splash, plugkit-netc")
  set(CPACK_DEBIAN_PLUGKIT_DESCRIPTION
"script plug-ins (HTML, MIDI, PC speaker) and plughost
plugkit is a set of plug-in libraries for hosts that run scripts of
commands. This package holds plughost, which runs scripts of commands
against them or offers a prompt, and three plug-ins: an HTML tag stripper,
MIDI notes and songs, and PC speaker tones. The embedded MIDI synthesizer
and the emulated speaker's sound need the recommended FluidSynth, SDL2 and
soundfont. The splash window and network drives are in plugkit-splash and
plugkit-netc.")
  set(CPACK_DEBIAN_SPLASH_PACKAGE_NAME plugkit-splash)
  file(READ ${CMAKE_SOURCE_DIR}/common/linux/picture_libraries.h picture_libraries)
  string(REGEX MATCHALL "X\\(kLib[A-Za-z0-9]*, \"[^\"]*\", \"[^\"]+\"" picture_libraries
    "${picture_libraries}")
  set(picture_packages "")
  foreach(row IN LISTS picture_libraries)
    string(REGEX REPLACE ".*\"([^\"]+)\"$" "\\1" package "${row}")
    list(APPEND picture_packages ${package})
  endforeach()
  list(JOIN picture_packages ", " picture_packages)
  set(CPACK_DEBIAN_SPLASH_PACKAGE_DEPENDS "${plugkit_exact}, ${picture_packages}")
  set(CPACK_DEBIAN_SPLASH_DESCRIPTION
"splash window plug-in for plugkit
A borderless, always-on-top window (GTK 3, X11) showing a picture (BMP, ICO,
WMF, EMF) or an AVI clip, with an OK-button ABOUT display, for scripts run
by plughost.")
  # The kit: sources, headers and scripts, the same on every architecture.
  # It builds with the compiler and CMake; the MinGW cross compilers make
  # the Windows DLLs, Wine runs their tests, clang the fuzz run.
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME plugkit-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "cmake (>= 3.25), g++, make | ninja-build")
  set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "g++-mingw-w64-i686, g++-mingw-w64-x86-64, plugkit")
  set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "wine64, clang, libclang-rt-14-dev")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
"kit for writing plug-ins like plugkit's
The frame plugkit's own plug-ins are built with (the four exports, the
block copy and its field cursor, statuses, the plug-in's description), as
headers (plugkit/plugframe.h) and sources, with a CMake package
(find_package(plugkit CONFIG): plugkit_add_plugin builds NAME.so or, with the
MinGW toolchain files, a small NAME.dll exporting by ordinal), a test host,
conformance tests (exports, calling convention, hostile blocks, ASan, a
libFuzzer run) and plugkit-new-plugin, which makes a new plug-in folder.")
  set(CPACK_DEBIAN_NETC_PACKAGE_NAME plugkit-netc)
  set(CPACK_DEBIAN_NETC_PACKAGE_DEPENDS "${plugkit_exact}")
  set(CPACK_DEBIAN_NETC_PACKAGE_RECOMMENDS "smbnetfs, fuse | fuse3, cifs-utils")
  set(CPACK_DEBIAN_NETC_DESCRIPTION
"network drive plug-in for plugkit
Connects a drive letter to an SMB network share and disconnects it, for
scripts run by plughost: the share and credentials are checked with
libsmbclient, then mounted with smbnetfs (FUSE) or, as root, the kernel's
cifs (cifs-utils).")
endif()

include(CPack)
