// What the slots play from MIDI messages: the mapping of notes, velocities, the pitch bend and the controllers onto
// each slot's pitch (a frequency in thousandths of the instrument's own rate, as the hand gives it, with its
// fraction: a cent is 0.58 thousandths) and volume
// (0..255). Time moves on only through advance, in frames of the sound clock, so a release or a glide proceeds
// with the sound and a test can step it exactly.
//
//   channels mode: channel n (1..8) plays slot n; channels 9..16 are ignored.
//   held mode:     notes and bends on any channel go to the slots whose keys were held at the note-on; the hand
//                  keeps their volume (and glides from the note).
//
//   note-on        pitch: note 60 is the slot's own pitch (frequency 1000), equal temperament; a note outside
//                  the slot's two octaves (48..72) is folded into them by octaves, or for a wrapping instrument
//                  (the endless scale) wraps by two octaves as its pitch does. Volume: the velocity (1..127 to
//                  2..255) scaled by CC 7 and CC 11. Velocity 0 is a note-off. The last note held sounds.
//   note-off       back to the note held before it, or a release of kMidiReleaseMs to silence; while the
//                  sustain pedal (CC 64 >= 64) is down the note waits for the pedal to go up.
//   pitch bend     +-2 semitones by default; RPN 0 (CC 101/100 = 0, then CC 6 semitones, CC 38 cents) sets the
//                  range, up to 24 semitones. A bent pitch stays within an octave beyond the slot's range.
//   CC 7, CC 11    volume and expression: scale the volume (127 = full; both 127 at the start).
//   CC 5           glide time between notes: value x 10 ms (0 = jump, the default).
//   CC 120         all sound off: silent at once.  CC 123: all notes off: released, the pedal notwithstanding.
//   CC 121         reset controllers: bend 0, expression 127, pedal up, RPN deselected.
#pragma once

#include <cstdint>

#include "midi/midi_parser.h"

constexpr int kMidiSlotCount = 8;
constexpr int kMidiReleaseMs = 40;
constexpr int kMidiGlideMsPerStep = 10;  // CC 5's unit
constexpr int kMidiMaxBendCents = 2400;

enum class MidiMode { Channels, Held };

// What MIDI makes one slot play right now.
struct MidiSlotSound {
    bool playing = false;     // a note sounds (or, in channels mode, is releasing): MIDI drives the slot
    bool setsVolume = false;  // channels mode: `volume` is the slot's; held mode: the hand's volume stays
    int volume = 0;           // 0..255
    double frequency = 1000;  // thousandths of the instrument's own rate, not rounded
    unsigned note = 0;        // counts note-ons that reached the slot, so a reader sees a new note
};

// The semitones from the slot's own pitch that `note` (0..127) plays at, folded into the slot's range.
int midiNoteOffset(int note, bool wraps);
// Thousandths of the instrument's own rate for `semitones` from its own pitch, not rounded: wrapped into two
// octaves for a wrapping instrument, else kept within an octave beyond the slot's range (250..4000).
double midiFrequency(double semitones, bool wraps);

class MidiSlots {
public:
    explicit MidiSlots(int sampleRate);

    void setMode(MidiMode mode);
    MidiMode mode() const { return currentMode; }
    void setWrapping(unsigned slotMask);  // the slots whose instrument wraps its pitch
    void setHeld(unsigned slotMask);      // the slots whose keys are held now (held mode)

    void apply(const MidiMessage& message);
    void advance(int frames);  // releases and glides move on by `frames` frames at the sample rate

    const MidiSlotSound& sound(int slot) const { return sounds[slot]; }
    unsigned playingMask() const;

private:
    // One monophonic voice of MIDI: a channel in channels mode, all channels together in held mode.
    struct Part {
        uint8_t keys[16] = {};  // notes held (or kept by the pedal), the sounding one last
        bool keyUp[16] = {};    // released while the pedal was down
        int keyCount = 0;
        bool pedal = false;
        int velocity = 0;
        int bend = 0;  // -8192..8191
        int bendRangeCents = 200;
        int rpnMsb = 127, rpnLsb = 127;  // 127/127: no parameter selected
        int volumeCC = 127, expressionCC = 127;
        int glideMs = 0;
        double semitones = 0;  // where the pitch is now (before the bend)
        double target = 0;     // the sounding note's offset
        double glideStep = 0;  // semitones a frame toward target
        bool hasPitch = false;
        double level = 0;  // 0..255 now
        double releaseStep = 0;
        unsigned slots = 0;  // held mode: the slots the last note-on went to
        unsigned notes = 0;
    };

    void noteOn(Part& part, int note, int velocity);
    void noteOff(Part& part, int note);
    void controller(Part& part, int number, int value);
    void sound(Part& part);  // follows the top key, or releases when none is left
    void dropKey(Part& part, int i);
    void releaseKeptKeys(Part& part);
    void refresh();  // sounds[] from the parts
    double targetLevel(const Part& part) const;

    int rate;
    MidiMode currentMode = MidiMode::Channels;
    unsigned wrapping = 0;
    unsigned held = 0;
    Part parts[kMidiSlotCount];
    Part heldPart;
    MidiSlotSound sounds[kMidiSlotCount];
};

// One setting's text to a mode; false for anything else.
bool parseMidiMode(const char* text, MidiMode& mode);
