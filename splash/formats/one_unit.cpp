// Every format check in one translation unit, for the Windows DLL, which is
// built for size (see CMakeLists.txt). Each file is also built on its own.
#define SPLASH_FORMATS_ONE_UNIT
#include "picture_formats.cpp"
#include "formats/bitmap.cpp"
#include "formats/png.cpp"
#include "formats/icon.cpp"
#include "formats/wmf.cpp"
#include "formats/emf.cpp"
#include "formats/avi.cpp"
