// The picture libraries the Linux splash plug-in opens at run time (with
// library_loader.h), not at load: a splash screen that shows only bitmaps
// never maps them. Each is named here once, with the Debian package that has
// it, for the plug-in that opens it, for plughost, which names the one
// missing when a metafile cannot be shown (a missing library is no bad file),
// and for the package's dependencies (cmake/Packaging.cmake reads the
// packages from the `X(kLib...` lines: one library a line).
#pragma once

namespace plugkit {

struct RunTimeLibrary {
    const char* const names[2];  // tried in turn; nullptr-ended
    const char* package;         // the Debian package that has it
};

// X(name, file, package, extensions): WMF: libwmf's record parser; EMF:
// libemf2svg turns the records into SVG, which librsvg paints. splash's
// description (splash/description.h) lists them for plughost.
#define PLUGKIT_PICTURE_LIBRARY_LIST(X)                              \
    X(kLibWmf, "libwmflite-0.2.so.7", "libwmflite-0.2-7", "wmf")     \
    X(kLibEmf2Svg, "libemf2svg.so.1", "libemf2svg1", "emf")          \
    X(kLibRsvg, "librsvg-2.so.2", "librsvg2-2", "emf")

#define PLUGKIT_RUN_TIME_LIBRARY(name, file, package, extensions) \
    inline constexpr RunTimeLibrary name{{file, nullptr}, package};
PLUGKIT_PICTURE_LIBRARY_LIST(PLUGKIT_RUN_TIME_LIBRARY)
#undef PLUGKIT_RUN_TIME_LIBRARY

}  // namespace plugkit
