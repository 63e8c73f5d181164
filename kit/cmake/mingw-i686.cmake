# Cross-build for Windows with MinGW-w64 (i686).
set(CMAKE_SYSTEM_NAME Windows)
# Without the cross compiler, say which Debian package brings it.
find_program(PLUGKIT_MINGW32_CXX i686-w64-mingw32-g++)
if(NOT PLUGKIT_MINGW32_CXX)
  message(FATAL_ERROR "i686-w64-mingw32-g++ is not installed: the 32-bit Windows build needs the "
    "MinGW-w64 cross compiler (Debian: apt-get install g++-mingw-w64-i686)")
endif()
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
