// Allegro's periodic work on X11 without a thread that wakes every millisecond.
//
// Allegro's own helper thread (its "background manager") looks at the clock every millisecond and, every 10 ms,
// reads the window's input and calls the sound driver's update, busy or not. Here it is held asleep for good and
// a manager of the program's own takes its place: the window's input is read by the main thread as it arrives
// (the frame's wait watches the X connection), and whatever Allegro registers afterwards (its ALSA sound driver's
// update) is called every 10 ms by a thread that sleeps while nothing is registered.
#pragma once

#include <cstdint>

// The period Allegro calls its registered functions and serves its input at.
constexpr std::int64_t kAllegroTickNs = 10000000;

// After allegro_init and before install_sound, on X11 with Allegro's threaded manager: takes over and returns
// true. Elsewhere it changes nothing and returns false.
bool takeOverAllegroThread();

// While taken over: the file descriptor of Allegro's X connection, readable when input has come; -1 otherwise.
int allegroInputFd();

// While taken over: hands the window input that has come to Allegro (keys, mouse, focus, close button). Asks
// the X server for what it has not sent yet: one round trip.
void serveAllegroInput();

// While taken over: Allegro moves the pointer back to the window's centre on its own for a while after
// position_mouse, counting its input calls, which it expects every 10 ms; meanwhile its input is to be served
// that often, arrived or not.
bool allegroInputWantsTicks();

// While taken over, before a wait on allegroInputFd: sends what was drawn to the X server and hands Allegro the
// input already read from the connection (which would not make it readable), without a round trip.
void prepareAllegroInputWait();
