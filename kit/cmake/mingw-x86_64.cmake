# Cross-build for Windows with MinGW-w64 (x86_64).
set(CMAKE_SYSTEM_NAME Windows)
# Without the cross compiler, say which Debian package brings it.
find_program(PLUGKIT_MINGW64_CXX x86_64-w64-mingw32-g++)
if(NOT PLUGKIT_MINGW64_CXX)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++ is not installed: the 64-bit Windows build needs the "
    "MinGW-w64 cross compiler (Debian: apt-get install g++-mingw-w64-x86-64)")
endif()
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
