# find_package(plugkit CONFIG): the plug-in kit. Relocatable: every path is
# found from where this file lies, PREFIX/share/plugkit/cmake/, so an
# installed kit, an unpacked package and the kit folder of the Windows zip
# serve alike. Gives plugkit_add_plugin() and plugkit_add_conformance_tests()
# (plugkit.cmake); the MinGW toolchain files lie beside this file
# (PLUGKIT_TOOLCHAIN_WIN32, PLUGKIT_TOOLCHAIN_WIN64).
get_filename_component(_plugkit_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
# The headers lie in the kit's own folder, not in PREFIX/include: a cross
# build must never get /usr/include on its include path.
set(PLUGKIT_INCLUDE_DIRS ${_plugkit_prefix}/share/plugkit/include/plugkit
  ${_plugkit_prefix}/share/plugkit/include)
set(PLUGKIT_FRAME_DIR ${_plugkit_prefix}/share/plugkit/frame)
set(PLUGKIT_KIT_DIR ${_plugkit_prefix}/share/plugkit)
set(PLUGKIT_TOOLCHAIN_WIN32 ${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(PLUGKIT_TOOLCHAIN_WIN64 ${CMAKE_CURRENT_LIST_DIR}/mingw-x86_64.cmake)
unset(_plugkit_prefix)
include(${CMAKE_CURRENT_LIST_DIR}/plugkit.cmake)
