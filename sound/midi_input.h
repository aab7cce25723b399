// MIDI input: a port the desktop can link a keyboard or a sequencer to, and the application of what arrives to the
// slots on the sound thread, at the piece of the mix its time falls in.
//
// While the program's PipeWire output plays, the port is a MIDI input of the program's own PipeWire client: a node
// "tonewanderer-midi" with the port "midi_in", made on the output's connection. Its process callback, on
// PipeWire's data thread, parses the bytes and queues each message stamped with its time (the cycle's clock plus
// the event's offset). The output mixes each cycle in pieces of 64 frames; before each piece it calls
// applyMidiBeforePiece, which plays the messages due before that piece's end: a message is heard at the start of
// the piece that holds its time, up to 64 frames (1.3 ms) early, and a message that reaches the queue after the
// output mixed its cycle is played at the start of the next. While every slot is silent the output sleeps; then
// the port's callback wakes the PipeWire loop thread, which plays the messages at once, and the first voice they
// make audible wakes the output. Where PipeWire does not play, an ALSA sequencer port (sound/alsa_midi.h) queues
// what it receives here in the same way, and the own ALSA driver plays it before each mix.
//
// The voice bank (an upper floor) registers a MidiSlotHand, through which a slot takes what MIDI makes it play;
// this floor knows nothing of slots beyond their number.
//
// Threads: the main thread sets the hand, the settings and the held and wrapping slots, and reads the playing
// slots and the counts (atomics); the PipeWire loop thread makes and drops the port; the data thread queues and
// applies messages (the sequencer's thread queues, the own ALSA driver's sound thread applies). Messages are
// applied by one thread at a time (the sound thread, or while the output sleeps the loop thread or the
// sequencer's): a thread that finds another at it leaves the messages queued for the next piece, so none ever
// waits for another or for the main thread.
#pragma once

#include <cstdint>

#include "midi/midi_slots.h"

struct pw_core;

// What a slot does with MIDI: on the sound thread (or the PipeWire loop thread), it must not block, allocate or
// log. `sound` changed since the last call for this slot; false when the slot could not take it now (the call is
// made again before the next piece).
class MidiSlotHand {
public:
    virtual bool play(int slot, const MidiSlotSound& sound) = 0;

protected:
    ~MidiSlotHand() = default;
};

enum class MidiInputChoice { Auto, PipeWire, Alsa, Off };

// Main thread, before the sound starts: which input to make, how messages map to slots, and a source to link
// the port to at the start (empty: none).
void configureMidiInput(MidiInputChoice input, MidiMode mode, const char* connectName);

// Main thread: the hand the slots take MIDI through (null: none). After it returns with another hand (or null),
// the old hand is no longer called and not in a call.
void setMidiSlotHand(MidiSlotHand* hand);

// Main thread, whenever they change: the slots whose instrument wraps its pitch, the slots whose keys are held.
void setMidiWrappingSlots(unsigned mask);
void setMidiHeldSlots(unsigned mask);

// Main thread: the slots MIDI plays now, for the panels' mark.
unsigned midiPlayingSlots();
// Main thread: messages dropped (malformed bytes, and a full queue) since the start.
unsigned midiDroppedMessages();
unsigned midiReceivedMessages();

// One line for standard output: the port that was made, or why none (PipeWire's port says so once it is made).
const char* midiPortLine();

// The PipeWire output's hooks. On its loop thread, loop lock held: make the port on the output's connection,
// and drop it before the connection goes.
void attachPipeWireMidi(pw_core* core);
void detachPipeWireMidi();
// On the output's data thread, before each piece of `frames` frames at `rate` Hz that starts `startNsec` on the
// graph's clock: plays the messages due before the piece ends and moves releases and glides on by the piece.
// The own ALSA driver's sound thread calls it before each mix with the time of that mix (CLOCK_MONOTONIC, the
// clock PipeWire's graph runs on).
void applyMidiBeforePiece(uint64_t startNsec, int frames, int rate);

// The ALSA sequencer port's (sound/alsa_midi.h): the settings and the line to say (on the main thread), and on its
// thread `count` bytes that arrived at `nsec` on CLOCK_MONOTONIC, parsed with that port's own parser and queued.
// playMidiWhileAsleep, on that thread, plays what is queued when no output mixed for a while (asleep, or an output
// that never calls applyMidiBeforePiece); true while messages are left for the output.
MidiInputChoice midiInputChoice();
MidiMode midiInputMode();
const char* midiConnectName();
void announceMidiPort(const char* text);
void receiveSequencerBytes(const uint8_t* bytes, int count, uint64_t nsec);
bool playMidiWhileAsleep(uint64_t nowNsec);
