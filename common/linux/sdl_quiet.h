// Keeps SDL's own log (its disk driver, for one, announces itself as
// critical) from reaching the host's standard error while an object of this
// class lives; the output function in use before comes back afterwards.
// `Sdl` is the plug-in's table of SDL functions (PLUGKIT_LIBRARY_API) with
// SDL_LogGetOutputFunction and SDL_LogSetOutputFunction among them. The
// includer has included SDL's header.
#pragma once

namespace plugkit {

template <typename Sdl>
class QuietSdlLog {
public:
    explicit QuietSdlLog(const Sdl& sdl) : sdl_(sdl) {
        sdl_.SDL_LogGetOutputFunction(&previous_, &data_);
        sdl_.SDL_LogSetOutputFunction(drop, nullptr);
    }
    ~QuietSdlLog() { sdl_.SDL_LogSetOutputFunction(previous_, data_); }
    QuietSdlLog(const QuietSdlLog&) = delete;
    QuietSdlLog& operator=(const QuietSdlLog&) = delete;

private:
    static void drop(void*, int, SDL_LogPriority, const char*) {}
    const Sdl& sdl_;
    SDL_LogOutputFunction previous_ = nullptr;
    void* data_ = nullptr;
};

}  // namespace plugkit
