// The program's PipeWire output for Allegro: a playback stream on the PipeWire daemon whose process callback, on
// PipeWire's real-time thread, mixes exactly what each graph cycle asks for with Allegro's mixer, refilling the
// stream slots just before each piece of the mix. It asks the graph for a short cycle (node.latency) and follows
// whatever cycle the graph runs at, so it can neither starve nor run ahead. While no voice can be heard the stream
// is made inactive and costs nothing; the first audible voice activates it again. A daemon that goes away is
// reported once and connected to again with a back-off until it answers. The MIDI input port (sound/midi_input.h)
// is made on the same connection, and MIDI due before each piece of the mix is played just before that piece.
//
// Threads: the main thread installs and removes the driver and plays voices through Allegro's voice calls; the
// PipeWire loop thread owns the connection, the stream's state and the reconnection timer; the real-time data
// thread owns the mix (Allegro's mixer, the pre-mix clients, the carried-over frames of the last mix).
#pragma once

struct DIGI_DRIVER;

// Allegro's id of this driver, and the driver record to register under it.
int pipewireDriverId();
DIGI_DRIVER* pipewireDigiDriver();

// True when a PipeWire daemon's socket is there to connect to; `where` gets its path.
bool pipewireSocketPresent(char* where, int size);

// After a failed init: which step failed and why, for one line of standard output ("" when nothing was tried).
const char* pipewireOpenFailure();

// One line for standard output while this driver plays: the path, the cycle, the rate and the priority.
const char* pipewireDescription();
