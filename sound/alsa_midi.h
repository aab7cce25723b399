// The MIDI input where PipeWire does not play: a port of the program's own ALSA sequencer client ("tonewanderer",
// port "midi_in"), which aconnect, a patchbay or --midi-connect links a keyboard to. A thread of its own waits for
// the sequencer's events, turns each into MIDI bytes and hands them to sound/midi_input.h, which parses, stamps and
// queues them like the PipeWire port's: the playing driver plays them before its next mix, or, while it sleeps,
// the sequencer's thread plays them at once.
//
// Threads: the main thread attaches and detaches the port (at the sound driver's start and end); the sequencer's
// thread receives. It never waits for the main thread or the sound thread.
#pragma once

#include <cstdint>

struct snd_midi_event;
struct snd_seq_event;

// Main thread, when a sound driver starts: makes the sequencer port when the [midi] input asks for it (alsa, or
// auto where `pipewirePlays` is false) and the machine has a sequencer; says which port, or why none, in the MIDI
// line (sound/midi_input.h). detachSequencerMidi ends the thread and closes the client.
void attachSequencerMidi(bool pipewirePlays);
void detachSequencerMidi();

// One sequencer event into MIDI bytes at `out` (room for `size`), through `decoder` (a libasound MIDI event coder
// that writes no running status); 0 for events that carry no MIDI (port and client announcements, the queue's
// timing). System exclusive is passed on as far as `size` holds: the parser skips it either way.
int sequencerEventBytes(snd_midi_event* decoder, const snd_seq_event& event, uint8_t* out, int size);
