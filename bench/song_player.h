// Songs on the real clock: a voice that records when each note starts and
// ends, the figures drawn from it, a plain-sleep player to compare with, and
// a competing load of busy threads.
#pragma once

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "notation.h"
#include "timing.h"

namespace bench {

class NoteLog final : public notes::Voice {
public:
    std::vector<int64_t> on_ns, off_ns;
    int64_t busy_ns = 0;  // CPU time spent in every sound_on
    void sound_on(uint16_t) override {
        const int64_t now = timing::now_ns();
        on_ns.push_back(now);
        while (busy_ns > 0 && timing::now_ns() - now < busy_ns) {
        }
    }
    void sound_off() override { off_ns.push_back(timing::now_ns()); }
};

inline std::string song_of(int items, int ms) {
    std::string song;
    for (int i = 0; i < items; ++i) {
        if (i > 0) song.push_back(' ');
        song += "60;" + std::to_string(ms);
    }
    return song;
}

struct SongFigures {
    int notes = 0;
    int shorter_than_half = 0;
    double shortest_ms = 0;
    double drift_ms = 0;  // song end - start - sum of the lengths
};

inline SongFigures figures_of(const NoteLog& log, int64_t begin, int64_t end, int items, int ms) {
    SongFigures f;
    f.notes = static_cast<int>(std::min(log.on_ns.size(), log.off_ns.size()));
    int64_t shortest = INT64_MAX;
    for (int i = 0; i < f.notes; ++i) {
        const int64_t length = log.off_ns[i] - log.on_ns[i];
        shortest = std::min(shortest, length);
        if (2 * length < int64_t{ms} * timing::kNanosPerMs) ++f.shorter_than_half;
    }
    f.shortest_ms = f.notes > 0 ? static_cast<double>(shortest) / 1e6 : 0;
    f.drift_ms = static_cast<double>(end - begin - int64_t{items} * ms * timing::kNanosPerMs) / 1e6;
    return f;
}

// The song through the notation layer: its running deadline.
inline SongFigures play_with_notation(int items, int ms) {
    const std::string song = song_of(items, ms);
    NoteLog log;
    const int64_t begin = timing::now_ns();
    notes::play_song(log, notes::Column::midi_note, song.c_str());
    return figures_of(log, begin, timing::now_ns(), items, ms);
}

// The reference: each note sleeps its length from the moment it starts.
inline SongFigures play_with_plain_sleep(int items, int ms) {
    NoteLog log;
    const int64_t begin = timing::now_ns();
    for (int i = 0; i < items; ++i) {
        log.sound_on(60);
        const timespec length{0, static_cast<long>(ms) * 1000000L};
        nanosleep(&length, nullptr);
        log.sound_off();
    }
    return figures_of(log, begin, timing::now_ns(), items, ms);
}

// Busy threads that compete for the cores while they exist.
class CompetingLoad {
public:
    explicit CompetingLoad(int threads) {
        for (int i = 0; i < threads; ++i) {
            workers_.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
            });
        }
    }
    ~CompetingLoad() {
        stop_ = true;
        for (auto& t : workers_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

}  // namespace bench
