// The speaker's command handler. The voice it gives the notation is the
// timer's channel 2: sound_on is tone_on, sound_off is tone_off.
#include "commands.h"

#include "notation.h"
#include "plugframe.h"
#include "ports.h"

namespace speaker {
namespace {

class SpeakerVoice final : public notes::Voice {
public:
    // A refused frequency sets status 14 in tone_on and stops nothing: the
    // wait and tone_off still follow, so the duration passes in silence.
    // The notation's 14 and 25 are results; a voice's own 14 is already in
    // the last status and stays there when the result is 0.
    void sound_on(uint16_t value) override { tone_on(value); }
    void sound_off() override { tone_off(); }
    // The first use of the speaker chooses and opens its port layer, which
    // can take a while (a sound device). Done before a song or a timed note
    // starts its clock, so that this time is not taken from the first note.
    void prepare() override { (void)current_port_layer(); }
};

SpeakerVoice voice;

}  // namespace

#if !defined(_WIN32)
void startup() { notes::mark_load(); }
#endif

void command(char* word) { notes::note_command(word, voice, notes::Column::hertz); }

void unload() { use_port_layer(nullptr); }

}  // namespace speaker
