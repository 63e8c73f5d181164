// Note names and song notation: the note table, note lookup, cutting texts
// into segments and the walk through a song. See notation.h.
#include "notation.h"

#include <cstring>

namespace notes {

const NoteEntry kNoteTable[kNoteCount] = {
    // sharps, octave by octave: _0, none, _1, _2, _3
    {"C_0", 36, 65}, {"Cp_0", 37, 69}, {"D_0", 38, 73}, {"Dp_0", 39, 78},
    {"E_0", 40, 82}, {"F_0", 41, 87}, {"Fp_0", 42, 92}, {"G_0", 43, 98},
    {"Gp_0", 44, 104}, {"A_0", 45, 110}, {"Ap_0", 46, 116}, {"B_0", 47, 123},
    {"C", 48, 131}, {"Cp", 49, 138}, {"D", 50, 149}, {"Dp", 51, 155},
    {"E", 52, 165}, {"F", 53, 174}, {"Fp", 54, 189}, {"G", 55, 196},
    {"Gp", 56, 207}, {"A", 57, 220}, {"Ap", 58, 233}, {"B", 59, 247},
    {"C_1", 60, 261}, {"Cp_1", 61, 277}, {"D_1", 62, 293}, {"Dp_1", 63, 311},
    {"E_1", 64, 329}, {"F_1", 65, 349}, {"Fp_1", 66, 370}, {"G_1", 67, 392},
    {"Gp_1", 68, 415}, {"A_1", 69, 440}, {"Ap_1", 70, 466}, {"B_1", 71, 494},
    {"C_2", 72, 523}, {"Cp_2", 73, 554}, {"D_2", 74, 587}, {"Dp_2", 75, 622},
    {"E_2", 76, 659}, {"F_2", 77, 698}, {"Fp_2", 78, 740}, {"G_2", 79, 784},
    {"Gp_2", 80, 830}, {"A_2", 81, 880}, {"Ap_2", 82, 932}, {"B_2", 83, 988},
    {"C_3", 84, 1046}, {"Cp_3", 85, 1109}, {"D_3", 86, 1174}, {"Dp_3", 87, 1244},
    {"E_3", 88, 1318}, {"F_3", 89, 1397}, {"Fp_3", 90, 1480}, {"G_3", 91, 1568},
    {"Gp_3", 92, 1661}, {"A_3", 93, 1760}, {"Ap_3", 94, 1864}, {"B_3", 95, 1975},
    // flats, octave by octave, each with the values of the sharp of the same pitch
    {"Db_0", 37, 69}, {"Eb_0", 39, 78}, {"Gb_0", 42, 92}, {"Ab_0", 44, 104}, {"Bb_0", 46, 116},
    {"Db", 49, 138}, {"Eb", 51, 155}, {"Gb", 54, 189}, {"Ab", 56, 207}, {"Bb", 58, 233},
    {"Db_1", 61, 277}, {"Eb_1", 63, 311}, {"Gb_1", 66, 370}, {"Ab_1", 68, 415}, {"Bb_1", 70, 466},
    {"Db_2", 73, 554}, {"Eb_2", 75, 622}, {"Gb_2", 78, 740}, {"Ab_2", 80, 830}, {"Bb_2", 82, 932},
    {"Db_3", 85, 1109}, {"Eb_3", 87, 1244}, {"Gb_3", 90, 1480}, {"Ab_3", 92, 1661}, {"Bb_3", 94, 1864},
};

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

plug::Text whole(const char* s) { return plug::Text{s, std::strlen(s)}; }

// True when the text holds nothing but characters of code 1 to 32.
bool blank(plug::Text t) {
    for (std::size_t i = 0; i < t.size; ++i) {
        const auto c = static_cast<unsigned char>(t.data[i]);
        if (c == 0 || c > 32) return false;
    }
    return true;
}

// The running deadline of a note, a rest or a whole song.
class Schedule {
public:
    explicit Schedule(Voice& voice)
        : voice_(voice), deadline_(voice.now_ns()), item_start_(deadline_) {}

    // Called when an item starts: after a long stall, plan from the present.
    void begin_item() {
        item_start_ = voice_.now_ns();
        if (item_start_ - deadline_ > kMaxSongLagMs * timing::kNanosPerMs) deadline_ = item_start_;
    }

    // A rest: moves the deadline on by `ms` and waits for it. A late rest is
    // shortened, down to nothing, to catch up.
    void wait(uint32_t ms) {
        deadline_ += static_cast<int64_t>(ms) * timing::kNanosPerMs;
        voice_.wait_until_ns(deadline_);
    }

    // A sounding note: moves the deadline on by `ms`, but holds the note for
    // at least half its length from the item's start, so a note that starts
    // late is shortened by at most half and the schedule catches up over
    // the following items.
    void hold(uint32_t ms) {
        const int64_t length = static_cast<int64_t>(ms) * timing::kNanosPerMs;
        deadline_ += length;
        const int64_t shortest_end = item_start_ + length / 2;
        voice_.wait_until_ns(deadline_ > shortest_end ? deadline_ : shortest_end);
    }

private:
    Voice& voice_;
    int64_t deadline_;
    int64_t item_start_;
};

// The value and duration of a note with a duration, or a status.
int32_t resolve_timed_note(Column column, plug::Text note, plug::Text duration, uint16_t* value,
                           uint32_t* ms) {
    int32_t number = 0;
    // The note is tested first: a word that is no number fails at its first
    // character, and the duration is then read only for note names.
    if (plug::text_to_int(note, &number) && duration_ms(duration, ms)) {
        *value = static_cast<uint16_t>(static_cast<uint32_t>(number) & 0xFFFFu);
        return plug::kOk;
    }
    const NoteEntry* entry = find_note(note);
    if (entry == nullptr) return plug::kUnrecognised;
    if (!duration_ms(duration, ms)) return plug::kNotANumber;
    *value = note_value(*entry, column);
    return plug::kOk;
}

void sound_timed_note(Voice& voice, uint16_t value, uint32_t ms, Schedule& schedule) {
    schedule.begin_item();
    voice.sound_on(value);
    schedule.hold(ms);
    voice.sound_off();
}

// play_timed_note on a schedule: the note's value and duration, or a status.
int32_t timed_note(Voice& voice, Column column, plug::Text note, plug::Text duration,
                   Schedule& schedule) {
    uint32_t ms = 0;
    uint16_t value = 0;
    const int32_t status = resolve_timed_note(column, note, duration, &value, &ms);
    if (status == plug::kOk) sound_timed_note(voice, value, ms, schedule);
    return status;
}

// The two lists a song is cut into, reused for every song.
Segments song_items{};
Segments item_segments{};

}  // namespace

const NoteEntry* find_note(plug::Text text) {
    // Every name is 1 to 4 characters long and starts with a letter: most
    // words that are no note are told at once, and the others skip the
    // entries of other letters before measuring their names.
    if (text.size == 0 || text.size > 4) return nullptr;
    const char first = upper(text.data[0]);
    for (const NoteEntry& entry : kNoteTable) {
        if (entry.name[0] != first) continue;
        const std::size_t len = std::strlen(entry.name);
        if (len != text.size) continue;
        std::size_t i = 0;
        while (i < len && upper(entry.name[i]) == upper(text.data[i])) ++i;
        if (i == len) return &entry;
    }
    return nullptr;
}

const NoteEntry* find_note(const char* text) { return find_note(whole(text)); }

bool may_be_note(const char* text) {
    // Up to 4 characters: perhaps a note name (or a short number).
    for (int i = 0; i < 5; ++i) {
        if (text[i] == 0) return true;
    }
    // Longer: only a number, which starts after spaces with a digit, a sign
    // or "$" (text_to_int).
    while (*text == ' ') ++text;
    const char c = *text;
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '$';
}

bool split_text(plug::Text text, char separator, Segments& out) {
    out.count = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size; ++i) {
        if (text.data[i] != separator) continue;
        if (out.count == kMaxSegments) return false;
        out.items[out.count++] = plug::Text{text.data + start, i - start};
        start = i + 1;
    }
    if (start < text.size) {
        if (out.count == kMaxSegments) return false;
        out.items[out.count++] = plug::Text{text.data + start, text.size - start};
    }
    return true;
}

bool duration_ms(plug::Text text, uint32_t* out) {
    int32_t value = 0;
    if (!plug::text_to_int(text, &value) || value < 0) return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

void sound_for(Voice& voice, uint16_t value, uint32_t ms) {
    Schedule schedule(voice);
    voice.sound_on(value);
    schedule.hold(ms);
    voice.sound_off();
}

int32_t play_timed_note(Voice& voice, Column column, plug::Text note, plug::Text duration) {
    uint32_t ms = 0;
    uint16_t value = 0;
    // The clock is read only for a note that sounds.
    const int32_t status = resolve_timed_note(column, note, duration, &value, &ms);
    if (status != plug::kOk) return status;
    Schedule schedule(voice);
    sound_timed_note(voice, value, ms, schedule);
    return plug::kOk;
}

int32_t play_timed_note(Voice& voice, Column column, const char* note, const char* duration) {
    return play_timed_note(voice, column, whole(note), whole(duration));
}

int32_t start_held_note(Voice& voice, Column column, plug::Text note) {
    int32_t number = 0;
    if (plug::text_to_int(note, &number)) {
        voice.sound_on(static_cast<uint16_t>(static_cast<uint32_t>(number) & 0xFFFFu));
        return plug::kOk;
    }
    const NoteEntry* entry = find_note(note);
    if (entry == nullptr) return plug::kUnrecognised;
    voice.sound_on(note_value(*entry, column));
    return plug::kOk;
}

int32_t start_held_note(Voice& voice, Column column, const char* note) {
    return start_held_note(voice, column, whole(note));
}

int32_t rest(Voice& voice, plug::Text duration) {
    uint32_t ms = 0;
    if (!duration_ms(duration, &ms)) return plug::kNotANumber;
    Schedule schedule(voice);
    schedule.wait(ms);
    return plug::kOk;
}

int32_t rest(Voice& voice, const char* duration) { return rest(voice, whole(duration)); }

int32_t play_song(Voice& voice, Column column, plug::Text song) {
    // A song comes from one field of a block and always fits; a longer text
    // is refused as a whole rather than played in part.
    if (!split_text(song, ' ', song_items)) return plug::kUnrecognised;
    Schedule schedule(voice);
    for (std::size_t i = 0; i < song_items.count; ++i) {
        if (!split_text(song_items.items[i], ';', item_segments)) return plug::kUnrecognised;
        if (item_segments.count < 2) return plug::kUnrecognised;
        const plug::Text note = item_segments.items[0];
        const plug::Text duration = item_segments.items[1];
        if (blank(note) || blank(duration)) return plug::kUnrecognised;
        if (note.size == 1 && upper(note.data[0]) == 'R') {
            uint32_t ms = 0;
            if (!duration_ms(duration, &ms)) return plug::kNotANumber;
            schedule.begin_item();
            schedule.wait(ms);
            continue;
        }
        const int32_t status = timed_note(voice, column, note, duration, schedule);
        if (status != plug::kOk) return status;
    }
    return plug::kOk;
}

int32_t play_song(Voice& voice, Column column, const char* song) {
    return play_song(voice, column, whole(song));
}

namespace {
const Clock* active_clock = nullptr;
}  // namespace

void use_clock(const Clock* clock) { active_clock = clock; }

int64_t clock_now_ns() { return active_clock != nullptr ? active_clock->now_ns() : timing::now_ns(); }

namespace {
int64_t load_ns = 0;
bool load_marked = false;
}  // namespace

void mark_load() {
    load_ns = timing::now_ns();
    load_marked = true;
}

int64_t clock_origin_ns() {
    if (active_clock != nullptr || timing::host_clock_offered()) return 0;
    if (!load_marked) mark_load();
    return load_ns;
}

int64_t Voice::now_ns() { return clock_now_ns(); }

void Voice::wait_until_ns(int64_t deadline_ns) {
    if (active_clock != nullptr) {
        active_clock->wait_until_ns(deadline_ns);
    } else {
        timing::wait_until_ns(deadline_ns);
    }
}

namespace {

// The commands' work, each out of line on Linux: note_command itself then
// needs no stack frame, and a word that is no note returns at once. (The
// DLLs, built for size, leave it to the compiler.)
#if defined(_WIN32)
#define NOTES_OUT_OF_LINE
#else
#define NOTES_OUT_OF_LINE __attribute__((noinline))
#endif

NOTES_OUT_OF_LINE void song_command(Voice& voice, Column column) {
    if (const char* song = plug::required_field()) {
        voice.prepare();
        plug::report(play_song(voice, column, song));
    }
}

NOTES_OUT_OF_LINE void held_note_command(Voice& voice, Column column) {
    // (Upper-casing changes no blank.)
    if (char* note = plug::required_field()) plug::report(start_held_note(voice, column, plug::upper_in_place(note)));
}

NOTES_OUT_OF_LINE void rest_command(Voice& voice) {
    // The voice is not touched: a held note sounds on through the rest.
    if (const char* duration = plug::required_field()) plug::report(rest(voice, duration));
}

NOTES_OUT_OF_LINE void timed_note_command(char* word, Voice& voice, Column column) {
    const char* duration = plug::required_field();
    if (duration == nullptr) return;
    // The note is resolved before the voice is prepared: a word that is no
    // note leaves the voice as it was.
    uint32_t ms = 0;
    uint16_t value = 0;
    const int32_t status = resolve_timed_note(column, plug::field_text(word), plug::field_text(duration), &value, &ms);
    if (status != plug::kOk) {
        plug::set_status(status);
        return;
    }
    voice.prepare();
    Schedule schedule(voice);
    sound_timed_note(voice, value, ms, schedule);
}

}  // namespace

void note_command(char* word, Voice& voice, Column column) {
    // The keywords by their first letter; every other word is a timed note.
    switch (word[0]) {
        case 'S':
            if (plug::same_text(word, "SONG")) return song_command(voice, column);
            break;
        case 'O':
            if (plug::same_text(word, "ON")) return held_note_command(voice, column);
            if (plug::same_text(word, "OFF")) return voice.sound_off();
            break;
        case 'R':
            if (word[1] == 0) return rest_command(voice);
            break;
        default: break;
    }
    // A blank duration is reported first (2), for any word. Most words that
    // are no note are told at once (14), and then only the duration's
    // blankness matters: it is looked at where it lies, not cut out as a
    // field as a note's duration is.
    if (!may_be_note(word)) {
        plug::set_status(plug::is_blank(plug::peek_field()) ? plug::kEmptyField : plug::kUnrecognised);
        return;
    }
    timed_note_command(word, voice, column);
}

}  // namespace notes
