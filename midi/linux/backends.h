// The Linux MIDI backends that linux/choice.cpp chooses from. Each has an
// open that takes the text after "name:" in PLUGKIT_MIDI (nullptr without
// one), and the output that serves once it has opened.
#pragma once

#include "output.h"

namespace midi {

// ALSA sequencer: sends to a synthesizer port: "client:port" or part of a
// client or port name; nullptr for the first synthesizer port. Open answers
// 68 when there is no sequencer or no suitable port.
uint32_t open_alsa(const char* port, Handle* handle, uintptr_t callback);
const Output& alsa_output();

// Embedded FluidSynth synthesizer with SDL2 audio output, both loaded at open
// time, with the soundfont `soundfont` (nullptr: the default one). Open
// answers 68 when either library, the soundfont or an audio device is
// missing.
uint32_t open_synth(const char* soundfont, Handle* handle, uintptr_t callback);
const Output& synth_output();

// The embedded synthesizer with the default soundfont rendered into the WAV
// file `path` (44.1 kHz, stereo, 16 bits), on the notes' clock: no sound
// device, no SDL. Open answers 69 when the file cannot be written, 68 when
// FluidSynth or a soundfont is missing.
uint32_t open_wav(const char* path, Handle* handle, uintptr_t callback);
const Output& wav_output();

// A Standard MIDI File at `path` (linux/smf_file.cpp). Open answers 69 when
// the file cannot be written.
uint32_t open_smf(const char* path, Handle* handle, uintptr_t callback);
const Output& smf_output();

}  // namespace midi
